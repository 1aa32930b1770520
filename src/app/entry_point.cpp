#include "app/entry_point.h"

#include <clocale>
#include <functional>
#include <new>
#include <optional>
#include <string>

#include "app/command_mode.h"
#include "app/download_mode.h"
#include "app/exit_status.h"
#include "app/list_ports_mode.h"
#include "app/map_mode.h"
#include "app/mode_choice.h"
#include "app/run_report.h"
#include "app/stop_signals.h"
#include "app/version_text.h"
#include "app/watch_mode.h"
#include "cli/help_text.h"
#include "cli/ignored_arguments.h"
#include "cli/option_scanner.h"
#include "cli/settings_validation.h"
#include "console/console.h"
#include "console/output_sink.h"
#include "emulator/report_lines.h"

namespace rompush {
namespace {

ModeResult RunSelectedMode(const CommandLine& line) {
  if (!line.Long.MapFile.empty()) {
    ReportMode("map");
    return RunMapMode(line);
  }
  if (SelectMode(line.Markers) == RunMode::Download) {
    ReportMode("download");
    return RunDownloadMode(line);
  }
  ReportMode("command");
  return RunCommandMode(line);
}

// Memory that cannot be had ends the run as a failure of the system: its
// report line, the closing star line, a diagnostic and the status of a
// system error. The unwinding has closed the port and freed what the run
// held, which leaves room for the report.
int ReportOutOfMemory() {
  const LinkOutcome error = OutOfMemoryError();
  try {
    PrintReportLine(error);
    PrintClosingLine();
    PrintDiagnostic("out of memory: the run was stopped (the port, if open, is released)");
  } catch (const std::bad_alloc&) {
    // Not even the report fits: the status still says what happened.
  }
  return ExitStatusFor(ResultOf(error));
}

int StatusOfRun(const std::function<ModeResult()>& run) {
  try {
    const ModeResult result = run();
    if (result.Source == ResultSource::Signal) {
      PrintDiagnostic("interrupted");  // a signal, or the report's reader gone
    }
    return ExitStatusFor(result);
  } catch (const std::bad_alloc&) {
    return ReportOutOfMemory();
  }
}

// After the first run of a watch, a port that has gone (an adapter pulled
// out) is one diagnostic, not a report with the help text: the watch goes on
// and the next save after the port is back downloads.
// A network port is never "gone": each save connects, as any run does.
int RunOneWatchedDownload(const CommandLine& line, bool first) {
  if (const std::optional<PortSpec> missing =
          first ? std::nullopt : MissingLocalPort(line.Texts.PortName)) {
    const std::string& device = missing->DevicePath;
    PrintDiagnostic("port " + missing->Text +
                    (device.empty() || device == missing->Text ? "" : " (" + device + ")") +
                    " is not there: nothing downloaded; the next save after it is back downloads");
    return ExitStatusFor({ResultSource::Validation, 1});
  }
  PrintBanner();
  const int status = StatusOfRun([&] { return RunDownloadMode(line); });
  WriteCurrentRunReport(status);  // each save's run: the report is rewritten
  return status;
}

int RunScanned(int argc, const char* const* argv, const CommandLine& line) {
  for (const std::string& explanation : ExplainIgnoredArguments(argc, argv)) {
    PrintDiagnostic(explanation);
  }
  if (line.Long.Version) {
    ReportMode("version");
    PrintReportText(VersionText());
    return 0;
  }
  if (line.Long.ListPorts) {
    ReportMode("list-ports");
    return RunListPorts();
  }
  const bool help = line.HelpRequested || line.Long.Help;
  // An option the mode does not use is named once, however often a watch runs.
  if (!help && line.Long.MapFile.empty()) {
    const RunMode mode = SelectMode(line.Markers);
    if (mode == RunMode::Command || line.Markers.FileNamePresent != 0) {
      for (const std::string& unused : ExplainUnusedOptions(
               line, mode == RunMode::Command ? kUsedByCommand : kUsedByDownload)) {
        PrintDiagnostic(unused);
      }
    }
  }
  if (line.Long.Watch && !help) {
    if (SelectMode(line.Markers) == RunMode::Download) {
      bool first = true;
      ReportMode("download");
      return RunWatching(line.Texts.FileName, [&] {
        BeginNextReportedRun();
        const int status = RunOneWatchedDownload(line, first);
        first = false;
        return status;
      });
    }
    PrintDiagnostic("--watch needs an image file to watch; it is ignored");
  }
  PrintBanner();
  if (help) {
    ReportMode("help");
  }
  if (line.HelpRequested) {
    return PrintHelp();
  }
  if (line.Long.Help) {
    return PrintLongHelp();
  }
  return StatusOfRun([&] { return RunSelectedMode(line); });
}

// With --report-json FILE, the run's result is collected while it runs and
// written when it ends, whichever way it ends (a stop by signal ends the run
// as any other result does); stdout is the same either way.
int Run(int argc, const char* const* argv) {
  const CommandLine line = ScanCommandLine(argc, argv);
  if (line.Long.ReportJson.empty()) {
    return RunScanned(argc, argv, line);
  }
  RunReport report;
  report.Path = line.Long.ReportJson;
  const ScopedRunReport collecting(report);
  const int status = RunScanned(argc, argv, line);
  WriteCurrentRunReport(status);
  return status;
}

}  // namespace

int RunRompush(int argc, const char* const* argv) {
  // System error texts in the user's language; numbers and everything else
  // stay in the C locale.
  // (Windows has no such category: its texts follow the user anyway.)
#ifdef LC_MESSAGES
  std::setlocale(LC_MESSAGES, "");
#endif
  InstallStopSignals();
  int status = 0;
  try {
    status = Run(argc, argv);
  } catch (const std::bad_alloc&) {
    status = ReportOutOfMemory();  // before a mode ran: reading the options
  }
  CurrentOutput().Flush();
  return status;
}

}  // namespace rompush
