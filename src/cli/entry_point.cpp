#include "cli/entry_point.h"

#include <cstdio>

#include "cli/exit_status.h"
#include "cli/option_scanner.h"
#include "cli/params.h"
#include "cli/settings_validation.h"
#include "console/console.h"
#include "emulator/command_sequence.h"
#include "emulator/download_mode.h"

namespace rompush {
namespace {

ModeResult RunSelectedMode(SMainParams& mainParams, SGeneralParams& generalParams) {
  // A file name always selects download mode.
  if (generalParams.FileNamePresent != 0) {
    return RunDownloadMode(mainParams, generalParams);
  }
  const bool commandMode =
      generalParams.PortPresent != 0 &&
      (generalParams.ResetEmulatorPresent != 0 || generalParams.RelayPresent != 0 ||
       generalParams.MirrorBankPresent != 0);
  if (!commandMode) {
    // Download-mode validation reports the missing file.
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
