#include "app/entry_point.h"

#include <clocale>
#include <csignal>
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
#include "app/console_renderer.h"
#include "app/run_record.h"
#include "app/run_report_json.h"
#include "app/stop_signals.h"
#include "app/version_text.h"
#include "app/watch_mode.h"
#include "base/file_open.h"
#include "cli/help_text.h"
#include "cli/ignored_arguments.h"
#include "cli/option_scanner.h"
#include "cli/settings_validation.h"
#include "console/console.h"
#include "console/output_sink.h"
#include "emulator/failure_text.h"
#include "link/link_error_text.h"

namespace rompush {
namespace {

// A diagnostic of the run outside its lanes: shown, and kept in the record.
void Note(RunRecord& record, std::string line) {
  PrintDiagnostic(line);
  record.Diagnostics.push_back(std::move(line));
}

// Why the run stopped early: a signal, or the reader of the report gone
// (rompush ... | head -3), which is no interruption by anyone; where a
// signal stopped it and what the emulator is left with.
std::string StoppedText(std::uint32_t signalNumber, const RunRecord& record) {
#ifdef SIGPIPE
  if (signalNumber == SIGPIPE) {
    return "stopped: the reader of the report went away (stdout was closed)";
  }
#endif
  (void)signalNumber;
  const LaneRecord* lane = FailedLane(record);
  const std::string where =
      lane != nullptr && lane->State == LaneState::Ran ? InterruptedWhere(lane->Outcome) : "";
  if (where.empty()) {
    return "interrupted";
  }
  return "interrupted: " +
         (record.Lanes.size() > 1
              ? "lane " + std::to_string(lane->Lane) + " (" + lane->Port + ") " + where
              : where);
}

ModeResult RunSelectedMode(const CommandLine& line, RunRecord& record) {
  if (!line.Long.MapFile.empty()) {
    record.Mode = "map";
    return RunMapMode(line, record);
  }
  if (SelectMode(line.Markers) == RunMode::Download) {
    record.Mode = "download";
    return RunDownloadMode(line, record);
  }
  record.Mode = "command";
  return RunCommandMode(line, record);
}

// Memory that cannot be had ends the run as a failure of the system: its
// report line, the closing star line, a diagnostic and the status of a
// system error. The unwinding has closed the port and freed what the run
// held, which leaves room for the report.
int ReportOutOfMemory() {
  const LinkOutcome error = OutOfMemoryError();
  try {
    PrintBoxedLine(GetErrorLine(error, true));
    PrintClosingLine();
    PrintDiagnostic("out of memory: the run was stopped (the port, if open, is released)");
  } catch (const std::bad_alloc&) {
    // Not even the report fits: the status still says what happened.
  }
  return ExitStatusFor(ResultOf(error));
}

int StatusOfRun(RunRecord& record, const std::function<ModeResult()>& run) {
  try {
    const ModeResult result = run();
    if (result.Source == ResultSource::Signal) {
      Note(record, StoppedText(result.Code, record));
    }
    return ExitStatusFor(result);
  } catch (const std::bad_alloc&) {
    return ReportOutOfMemory();
  }
}

// Where the run's record goes for machines; nothing without --report-json,
// and nothing over the image file (validation refuses that run and says why).
class ReportFile {
 public:
  explicit ReportFile(const CommandLine& line) : path_(line.Long.ReportJson) {
    for (const std::string& image : {line.Texts.FileName, line.Long.MapFile}) {
      if (!path_.empty() && !image.empty() && IsSameFile(path_, image)) {
        path_.clear();
      }
    }
  }
  void Write(const RunRecord& record, int status) const {
    if (!path_.empty()) {
      WriteRunReport(path_, record, status);
    }
  }

 private:
  std::string path_;
};

// After the first run of a watch, a port that has gone (an adapter pulled
// out) is one diagnostic, not a report with the help text: the watch goes on
// and the next save after the port is back downloads.
// A network port is never "gone": each save connects, as any run does.
// Each save is a run of its own, with a record of its own: the report is
// rewritten for it, whichever way it ends.
int RunOneWatchedDownload(const CommandLine& line, bool first, RunRecord& record,
                          const ReportFile& report, const std::vector<std::string>& before,
                          const std::vector<std::string>& watchNotes) {
  record = RunRecord{};
  record.Mode = "download";
  record.Diagnostics = before;  // what was said before the first save
  // What the watch said of this save (an image taken as it is), already shown.
  record.Diagnostics.insert(record.Diagnostics.end(), watchNotes.begin(), watchNotes.end());
  if (const std::optional<PortSpec> missing =
          first ? std::nullopt : MissingLocalPort(line.Texts.PortName)) {
    const std::string& device = missing->DevicePath;
    record.Image = ImageRecord{};
    record.Image->File = line.Texts.FileName;
    Note(record, "port " + missing->Text +
                     (device.empty() || device == missing->Text ? "" : " (" + device + ")") +
                     " is not there: nothing downloaded; the next save after it is back downloads");
    const int status = ExitStatusFor({ResultSource::Validation, 1});
    report.Write(record, status);
    return status;
  }
  PrintBanner();
  const int status = StatusOfRun(record, [&] { return RunDownloadMode(line, record); });
  report.Write(record, status);
  return status;
}

int RunScanned(int argc, const char* const* argv, const CommandLine& line, RunRecord& record,
               const ReportFile& report, ServeMode serve) {
  for (std::string& explanation : ExplainIgnoredArguments(argc, argv)) {
    Note(record, std::move(explanation));
  }
  if (line.Long.Version) {
    record.Mode = "version";
    PrintReportText(VersionText());
    return 0;
  }
  if (line.Long.ListPorts) {
    record.Mode = "list-ports";
    return RunListPorts();
  }
  const bool help = line.HelpRequested || line.Long.Help;
  if (!line.Long.ServeRoot.empty() && !line.Long.Serve) {
    Note(record, "--serve-root is ignored: it names the folder of the page of --serve");
  }
  if (line.Long.Serve && !help) {
    record.Mode = "serve";
    // The page chooses the image, the port and the options of each run.
    for (const GivenOption& given : line.Given) {
      if (given.Row->Letter != '\0') {
        Note(record, given.Text + " is ignored: with --serve the page sets what each run uses");
      }
    }
    if (!line.Texts.FileName.empty()) {
      Note(record, line.Texts.FileName +
                       " is ignored: with --serve the page sends its image or names one under "
                       "--serve-root");
    }
    // The page watches, draws the map and saves each run's trace itself.
    const struct {
      bool Given;
      const char* Option;
      const char* Why;
    } pageDoes[] = {
        {line.Long.Watch, "--watch", "the page's Watch follows a file under --serve-root"},
        {!line.Long.Trace.empty(), "--trace", "the page saves each run's trace"},
        {!line.Long.MapFile.empty(), "--map", "the page draws the map of its image"},
    };
    for (const auto& option : pageDoes) {
      if (option.Given) {
        Note(record, std::string(option.Option) + " is ignored with --serve: " + option.Why);
      }
    }
    if (serve == nullptr) {
      Note(record, "--serve is not part of this build");
      return 1;
    }
    return serve(line);
  }
  // An option the mode does not use is named once, however often a watch runs.
  if (!help && line.Long.MapFile.empty()) {
    const RunMode mode = SelectMode(line.Markers);
    if (mode == RunMode::Command || line.Markers.FileNamePresent != 0) {
      for (std::string& unused : ExplainUnusedOptions(
               line, mode == RunMode::Command ? kUsedByCommand : kUsedByDownload)) {
        Note(record, std::move(unused));
      }
    }
  }
  if (line.Long.Watch && !help) {
    if (SelectMode(line.Markers) == RunMode::Download) {
      bool first = true;
      const std::vector<std::string> before = record.Diagnostics;
      return RunWatching(line.Texts.FileName, [&](const std::vector<std::string>& watchNotes) {
        const int status = RunOneWatchedDownload(line, first, record, report, before, watchNotes);
        first = false;
        return status;
      });
    }
    Note(record, "--watch needs an image file to watch; it is ignored");
  }
  PrintBanner();
  if (help) {
    record.Mode = "help";
    Transcript said;
    if (line.HelpRequested) {
      SayHelp(said);
    } else {
      SayLongHelp(said);
    }
    RenderTranscript(said);
    return 0;
  }
  return StatusOfRun(record, [&] { return RunSelectedMode(line, record); });
}

// With --report-json FILE, the run's record is written when it ends,
// whichever way it ends (a stop by signal ends the run as any other result
// does); stdout is the same either way.
int Run(int argc, const char* const* argv, ServeMode serve) {
  const CommandLine line = ScanCommandLine(argc, argv);
  const ReportFile report(line);
  RunRecord record;
  int status = 0;
  try {
    status = RunScanned(argc, argv, line, record, report, serve);
  } catch (const std::bad_alloc&) {
    status = ReportOutOfMemory();
  }
  report.Write(record, status);
  return status;
}

}  // namespace

int RunRompush(int argc, const char* const* argv, ServeMode serve) {
  // System error texts in the user's language; numbers and everything else
  // stay in the C locale.
  // (Windows has no such category: its texts follow the user anyway.)
#ifdef LC_MESSAGES
  std::setlocale(LC_MESSAGES, "");
#endif
  InstallStopSignals();
  int status = 0;
  try {
    status = Run(argc, argv, serve);
  } catch (const std::bad_alloc&) {
    status = ReportOutOfMemory();  // before a mode ran: reading the options
  }
  CurrentOutput().Flush();
  return status;
}

}  // namespace rompush
