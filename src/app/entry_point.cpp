#include "app/entry_point.h"

#include <clocale>
#include <string>

#include "app/command_mode.h"
#include "app/download_mode.h"
#include "app/exit_status.h"
#include "app/list_ports_mode.h"
#include "app/map_mode.h"
#include "app/mode_choice.h"
#include "app/stop_signals.h"
#include "app/watch_mode.h"
#include "base/stop_request.h"
#include "cli/help_text.h"
#include "cli/ignored_arguments.h"
#include "cli/long_options.h"
#include "cli/option_scanner.h"
#include "cli/params.h"
#include "console/console.h"
#include "console/output_sink.h"
#include "link/link_result.h"
#include "rompush_version.h"

namespace rompush {
namespace {

ModeResult RunSelectedMode(MainParams& mainParams, GeneralParams& generalParams,
                           const LongOptions& longOptions) {
  if (!longOptions.MapFile.empty()) {
    return RunMapMode(longOptions, mainParams, generalParams);
  }
  if (SelectMode(generalParams) == RunMode::Download) {
    return RunDownloadMode(mainParams, generalParams, longOptions);
  }
  return RunCommandMode(mainParams, generalParams);
}

// A run that ended because a stop was requested (a signal, the report's
// reader gone) ends with the status of that signal.
ModeResult WithStopStatus(ModeResult result) {
  if (result.Source == ResultSource::Sequence && result.Code == COMPORT_INTERRUPTED &&
      StopRequested() != 0) {
    PrintDiagnostic("interrupted");
    return {ResultSource::Signal, static_cast<std::uint32_t>(StopRequested())};
  }
  return result;
}

int Run(int argc, const char* const* argv) {
  MainParams mainParams;
  GeneralParams generalParams;
  LongOptions longOptions;
  const bool helpRequested = ScanOptions(argc, argv, mainParams, generalParams, longOptions);
  for (const std::string& line : ExplainIgnoredArguments(argc, argv)) {
    PrintDiagnostic(line);
  }
  if (longOptions.Version) {
    PrintReportText("rompush " + std::string(kVersion) + "\n");
    return 0;
  }
  if (longOptions.ListPorts) {
    return RunListPorts();
  }
  if (longOptions.Watch && !helpRequested && !longOptions.Help) {
    if (SelectMode(generalParams) == RunMode::Download) {
      // Each run starts from the options as typed: validation changes them.
      const MainParams typedMain = mainParams;
      const GeneralParams typedGeneral = generalParams;
      return RunWatching(mainParams.FileName, [&] {
        mainParams = typedMain;
        generalParams = typedGeneral;
        PrintBanner();
        return ExitStatusFor(WithStopStatus(RunDownloadMode(mainParams, generalParams, longOptions)));
      });
    }
    PrintDiagnostic("--watch needs an image file to watch; it is ignored");
  }
  PrintBanner();
  if (helpRequested || longOptions.Help) {
    return PrintHelp();
  }
  return ExitStatusFor(WithStopStatus(RunSelectedMode(mainParams, generalParams, longOptions)));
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
  const int status = Run(argc, argv);
  CurrentOutput().Flush();
  return status;
}

}  // namespace rompush
