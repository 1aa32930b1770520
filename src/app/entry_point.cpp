#include "app/entry_point.h"

#include <clocale>
#include <string>

#include "app/command_mode.h"
#include "app/download_mode.h"
#include "app/exit_status.h"
#include "app/mode_choice.h"
#include "app/stop_signals.h"
#include "base/stop_request.h"
#include "cli/help_text.h"
#include "cli/long_options.h"
#include "cli/option_scanner.h"
#include "cli/params.h"
#include "console/console.h"
#include "console/output_sink.h"
#include "link/link_result.h"
#include "rompush_version.h"

namespace rompush {
namespace {

ModeResult RunSelectedMode(SMainParams& mainParams, SGeneralParams& generalParams) {
  if (SelectMode(generalParams) == RunMode::Download) {
    return RunDownloadMode(mainParams, generalParams);
  }
  return RunCommandMode(mainParams, generalParams);
}

int Run(int argc, const char* const* argv) {
  SMainParams mainParams;
  SGeneralParams generalParams;
  SLongOptions longOptions;
  const bool helpRequested = ScanOptions(argc, argv, mainParams, generalParams, longOptions);
  if (longOptions.Version) {
    PrintReportText("rompush " + std::string(kVersion) + "\n");
    return 0;
  }
  PrintBanner();
  if (helpRequested || longOptions.Help) {
    return PrintHelp();
  }
  ModeResult result = RunSelectedMode(mainParams, generalParams);
  if (result.Source == ResultSource::Sequence && result.Code == COMPORT_INTERRUPTED &&
      StopRequested() != 0) {
    result = {ResultSource::Signal, static_cast<std::uint32_t>(StopRequested())};
    PrintDiagnostic("interrupted");
  }
  return ExitStatusFor(result);
}

}  // namespace

int RunRompush(int argc, const char* const* argv) {
  // System error texts in the user's language; numbers and everything else
  // stay in the C locale.
  std::setlocale(LC_MESSAGES, "");
  InstallStopSignals();
  const int status = Run(argc, argv);
  CurrentOutput().Flush();
  return status;
}

}  // namespace rompush
