#include "app/command_mode.h"

#include "app/run_report.h"
#include "app/run_settings.h"
#include "cli/settings_validation.h"
#include "emulator/command_sequence.h"

namespace rompush {

ModeResult RunCommandMode(const CommandLine& line) {
  const ValidatedSettings checked = ValidateCommandSettings(line);
  if (checked.ErrorCount != 0) {
    return {ResultSource::Validation, static_cast<std::uint32_t>(checked.ErrorCount)};
  }
  const CommandSettings settings = CommandSettingsFrom(checked);
  LaneRecorder recorded(0, settings.Port.Text);
  BoxedLineTap tap(CurrentOutput());
  ModeResult result;
  {
    const ScopedOutputSink tapped(tap);
    result = ResultOf(RunCommandSequence(settings));
  }
  recorded.Finish(result, 0, tap.LastLine());
  return result;
}

}  // namespace rompush
