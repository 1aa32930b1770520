#include "emulator/download_mode.h"

#include "cli/settings_validation.h"
#include "console/console.h"

namespace rompush {

// Placeholder until loading lands: validation only; a run that passes it
// must still not report success.
ModeResult RunDownloadMode(SMainParams& mainParams, SGeneralParams& generalParams) {
  const int errors = ValidateDownloadSettings(generalParams, mainParams);
  if (errors != 0) {
    return {ResultSource::Validation, static_cast<std::uint32_t>(errors)};
  }
  PrintBoxedLine("Error: download mode is not available yet !");
  PrintStarLine();
  return {ResultSource::Sequence, 0x602FFFFF};
}

}  // namespace rompush
