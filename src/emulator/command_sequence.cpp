#include "emulator/command_sequence.h"

#include <string>

#include "console/utf8_columns.h"
#include "emulator/command_texts.h"
#include "emulator/failure_text.h"
#include "emulator/firmware_info.h"
#include "emulator/model_diagnosis.h"
#include "emulator/open_failure.h"
#include "emulator/other_readers.h"
#include "emulator/report_lines.h"
#include "link/emulator_link.h"

namespace rompush {
namespace {

struct CommandRun {
  EmulatorLink& Link;
  const CommandSettings& Settings;
  Transcript& Said;
  SequenceOutcome Outcome;

  bool Went(LinkOutcome result, SequenceStep step) {
    if (Reported(Said, result, step, Outcome).IsOk()) {
      return true;
    }
    SayOtherReaders(Said, Link, result);  // who else reads the port, when an answer went wrong
    return false;
  }
  // A command of the VRX2 with its confirmations.
  bool Sent(const std::string& command) {
    return Went(Link.SendEachCharConfirmed(command), SequenceStep::Configure);
  }
};

// Everything up to closing the port.
bool CommandSteps(CommandRun& run) {
  const CommandSettings& s = run.Settings;
  if (const LinkOutcome r = run.Link.OpenPort(); !run.Went(r, SequenceStep::Open)) {
    if (r == COMPORT_OPEN_FAILED) {
      SayOpenFailure(run.Said, run.Link);  // beside the report line: the device and the reason
    }
    return false;
  }

  if (s.ResetEmulator) {
    // The pulse alone: nothing is sent and no other option is looked at. A
    // port without a DTR line cannot reset anything, and says so.
    if (!run.Went(run.Link.ResetPulse(), SequenceStep::ResetPulse)) {
      run.Outcome.Where = "the reset pulse";
      return false;
    }
    return true;
  }

  std::string answer;
  if (!run.Went(run.Link.SendConfirmedChar(kOpenCommand), SequenceStep::Identify) ||
      !run.Went(run.Link.Query(kFirmwareQueryCommand, answer), SequenceStep::Identify)) {
    return false;
  }
  const FirmwareInfo info = SplitFirmwareInfo(answer);
  run.Outcome.Firmware = info;
  SayFirmwareInformation(run.Said, info);
  const bool vrx2 = PassesModelCheck(info);
  if (const std::string notSent = ExplainCommandsNotSent(info, s); !notSent.empty()) {
    run.Said.Diagnostic(notSent);
  }

  if (!run.Went(run.Link.Query(kStatusQuery, answer), SequenceStep::Identify)) {
    return false;
  }
  run.Outcome.Status = WithoutLastCharacter(answer);
  run.Said.Boxed("Status - " + ShownSafely(run.Outcome.Status));

  // Only a VRX2 gets these, always in this order; the first failure ends the run.
  if (!vrx2) {
    return true;
  }
  if (s.RelayValue) {
    if (!run.Sent(RelayCommand(*s.RelayValue))) {
      return false;
    }
    run.Said.Boxed("Test Relais ok");
  }
  if (s.MirrorBank) {
    if (!run.Sent(MirrorBankCommand(static_cast<std::uint32_t>(*s.MirrorBank)))) {
      return false;
    }
    SayBankLine(run.Said, *s.MirrorBank);
  }
  if (s.ResetTime) {
    if (!run.Sent(ResetTimeCommand(static_cast<std::uint32_t>(*s.ResetTime)))) {
      return false;
    }
    SayResetTimeLine(run.Said, *s.ResetTime);
  }
  return true;
}

}  // namespace

SequenceOutcome RunCommandSequence(EmulatorLink& link, const CommandSettings& settings,
                                   Transcript& said) {
  CommandRun run{link, settings, said, {}};
  link.SetTranscript(&said);
  link.SetTrace(settings.Trace);  // this sequence's trace, on the caller's link too
  const bool done = CommandSteps(run);
  if (!done && run.Outcome.Where.empty()) {
    run.Outcome.Where = FailedStep(link, run.Outcome.Link);
  }
  link.ClosePort();  // a failure to close never changes the result
  link.SetTranscript(nullptr);
  link.SetTrace(nullptr);
  if (done) {
    said.Boxed(run.Outcome.ReportLine = "Send Command ok");
    if (settings.ResetEmulator) {
      said.Boxed(run.Outcome.ReportLine = "Reset Emulator ok");
    }
  }
  said.Star();
  return run.Outcome;
}

SequenceOutcome RunCommandSequence(const CommandSettings& settings, Transcript& said) {
  EmulatorLink link(settings.Port, settings.Line);
  return RunCommandSequence(link, settings, said);
}

}  // namespace rompush
