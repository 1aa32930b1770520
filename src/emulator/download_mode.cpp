#include "emulator/download_mode.h"

#include "cli/settings_validation.h"

namespace rompush {

// Placeholder until loading lands: validation only.
ModeResult RunDownloadMode(SMainParams& mainParams, SGeneralParams& generalParams) {
  const int errors = ValidateDownloadSettings(generalParams, mainParams);
  return {ResultSource::Validation, static_cast<std::uint32_t>(errors)};
}

}  // namespace rompush
