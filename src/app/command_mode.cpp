#include "app/command_mode.h"

#include "app/run_settings.h"
#include "cli/settings_validation.h"
#include "emulator/command_sequence.h"

namespace rompush {

ModeResult RunCommandMode(const CommandLine& line) {
  const ValidatedSettings checked = ValidateCommandSettings(line);
  if (checked.ErrorCount != 0) {
    return {ResultSource::Validation, static_cast<std::uint32_t>(checked.ErrorCount)};
  }
  return ResultOf(RunCommandSequence(CommandSettingsFrom(checked)));
}

}  // namespace rompush
