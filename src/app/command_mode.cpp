#include "app/command_mode.h"

#include "app/console_renderer.h"
#include "app/run_settings.h"
#include "app/session.h"
#include "app/trace_file.h"
#include "cli/settings_validation.h"

namespace rompush {

ModeResult RunCommandMode(const CommandLine& line, RunRecord& record) {
  const ValidatedSettings checked = ValidateCommandSettings(line);
  ConsoleRenderer console;
  RenderTranscript(checked.Said);
  record.KeepDiagnostics(checked.Said);
  if (checked.ErrorCount != 0) {
    return ValidationFailed(record, checked.Said, checked.ErrorCount, console);
  }
  CommandSettings settings = CommandSettingsFrom(checked);
  RunTrace trace(line.Long.Trace, record);
  settings.Trace = trace.Get();
  Session session(checked.Ports, checked.Line, /*holdPorts=*/false);
  return session.Command(settings, record, console);
}

}  // namespace rompush
