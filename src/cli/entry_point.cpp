#include "cli/entry_point.h"

#include <clocale>
#include <cstdio>

#include "cli/exit_status.h"
#include "cli/mode_choice.h"
#include "cli/option_scanner.h"
#include "cli/params.h"
#include "cli/settings_validation.h"
#include "console/console.h"
#include "emulator/command_sequence.h"
#include "emulator/download_mode.h"

namespace rompush {
namespace {

ModeResult RunSelectedMode(SMainParams& mainParams, SGeneralParams& generalParams) {
  if (SelectMode(generalParams) == RunMode::Download) {
    return RunDownloadMode(mainParams, generalParams);
  }
  const int errors = ValidateCommandSettings(generalParams, mainParams);
  if (errors != 0) {
    return {ResultSource::Validation, static_cast<std::uint32_t>(errors)};
  }
  return {ResultSource::Sequence, RunCommandSequence(generalParams)};
}

}  // namespace

int RunRompush(int argc, const char* const* argv) {
  // System error texts in the user's language; numbers and everything else
  // stay in the C locale.
  std::setlocale(LC_MESSAGES, "");
  // Each report line reaches a pipe (an IDE, make) as soon as it is printed,
  // not only when the run ends.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  SMainParams mainParams;
  SGeneralParams generalParams;
  PrintBanner();
  int status = 0;
  if (ScanOptions(argc, argv, mainParams, generalParams)) {
    status = PrintHelp();
  } else {
    status = ExitStatusFor(RunSelectedMode(mainParams, generalParams));
  }
  std::fflush(stdout);
  return status;
}

}  // namespace rompush
