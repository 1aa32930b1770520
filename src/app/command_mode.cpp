#include "app/command_mode.h"

#include "app/run_settings.h"
#include "cli/settings_validation.h"
#include "emulator/command_sequence.h"

namespace rompush {

ModeResult RunCommandMode(MainParams& mainParams, GeneralParams& generalParams) {
  const int errors = ValidateCommandSettings(generalParams, mainParams);
  if (errors != 0) {
    return {ResultSource::Validation, static_cast<std::uint32_t>(errors)};
  }
  return {ResultSource::Sequence, RunCommandSequence(CommandSettingsFrom(generalParams))};
}

}  // namespace rompush
