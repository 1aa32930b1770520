#include "app/command_mode.h"

#include "app/console_renderer.h"
#include "app/run_settings.h"
#include "cli/settings_validation.h"
#include "emulator/command_sequence.h"
#include "emulator/failure_text.h"

namespace rompush {

ModeResult RunCommandMode(const CommandLine& line, RunRecord& record) {
  const ValidatedSettings checked = ValidateCommandSettings(line);
  RenderTranscript(checked.Said);
  record.KeepDiagnostics(checked.Said);
  if (checked.ErrorCount != 0) {
    record.ValidationErrors = checked.ErrorCount;
    return {ResultSource::Validation, static_cast<std::uint32_t>(checked.ErrorCount)};
  }
  const CommandSettings settings = CommandSettingsFrom(checked);
  ConsoleRenderer console;
  LaneRecord& lane = record.Lanes.emplace_back();
  lane.Port = settings.Port.Text;
  lane.Said.SetListener(&console);
  const LaneClock clock;
  const SequenceOutcome outcome = RunCommandSequence(settings, lane.Said);
  FinishLane(lane, outcome, clock.Seconds());
  if (outcome.End == SequenceEnd::Failed) {
    // A failed pulse: the back end has said why the line cannot be switched.
    const std::string_view advice = outcome.Step == SequenceStep::ResetPulse
                                        ? std::string_view{}
                                        : FailureAdvice(outcome.Link, settings.Port.IsNetwork());
    lane.Said.Diagnostic(settings.Port.Text + " failed: " + FailureText(outcome, advice));
  }
  lane.Said.SetListener(nullptr);
  return lane.Result;
}

}  // namespace rompush
