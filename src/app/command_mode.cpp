/*
 * Validates the command line and runs the command sequence over one link, with a tap in front of
 * the current output. The outcome is then used twice: as a diagnostic when it is a failure, and as
 * the ModeResult that goes to the recorder and back to the caller. Validation errors return before
 * a recorder or link exists.
 */
#include "app/command_mode.h"

#include "app/run_report.h"
#include "app/run_settings.h"
#include "cli/settings_validation.h"
#include "console/console.h"
#include "emulator/command_sequence.h"
#include "emulator/failure_text.h"
#include "link/emulator_link.h"

namespace rompush {

ModeResult RunCommandMode(const CommandLine& line) {
  const ValidatedSettings checked = ValidateCommandSettings(line);
  if (checked.ErrorCount != 0) {
    return {ResultSource::Validation, static_cast<std::uint32_t>(checked.ErrorCount)};
  }
  const CommandSettings settings = CommandSettingsFrom(checked);
  LaneRecorder recorded(0, settings.Port.Text);
  BoxedLineTap tap(CurrentOutput());
  EmulatorLink link(settings.Port, settings.Line);
  LinkOutcome outcome;
  {
    // The tap takes the output's place for this block only; its last line is read afterwards for
    // the recorder.
    const ScopedOutputSink tapped(tap);
    outcome = RunCommandSequence(link, settings);
  }
  if (outcome != COMPORT_OK && outcome != COMPORT_INTERRUPTED) {
    // A failed pulse: the back end has said why the line cannot be switched.
    const bool pulse = settings.ResetEmulator && outcome != COMPORT_OPEN_FAILED;
    const std::string_view advice =
        pulse ? std::string_view{} : FailureAdvice(outcome, settings.Port.IsNetwork());
    PrintDiagnostic(
        settings.Port.Text + " failed: " +
        FailureText({false, outcome, pulse ? "the reset pulse" : FailedStep(link, outcome)},
                    advice));
  }
  const ModeResult result = ResultOf(outcome);
  recorded.Finish(result, 0, tap.LastLine());
  return result;
}

}  // namespace rompush
