#include "emulator/command_sequence.h"

#include <string>

#include "console/console.h"
#include "console/utf8_columns.h"
#include "emulator/command_texts.h"
#include "emulator/firmware_info.h"
#include "emulator/model_diagnosis.h"
#include "emulator/open_failure.h"
#include "emulator/report_lines.h"
#include "link/emulator_link.h"

namespace rompush {
namespace {

// Everything up to closing the port.
LinkOutcome CommandSteps(EmulatorLink& link, const CommandSettings& s) {
  if (const LinkOutcome r = link.OpenPort(); r != COMPORT_OK) {
    const LinkOutcome reported = ReportedToConsole(r);
    if (r == COMPORT_OPEN_FAILED) {
      PrintOpenFailure(link);  // beside the report line: the device and the reason
    }
    return reported;
  }

  if (s.ResetEmulator) {
    // The pulse alone: nothing is sent and no other option is looked at. A
    // port without a DTR line cannot reset anything, and says so.
    return ReportedToConsole(link.ResetPulse());
  }

  if (const LinkOutcome r = link.SendConfirmedChar(kOpenCommand); r != COMPORT_OK) {
    return ReportedToConsole(r);
  }
  std::string answer;
  if (const LinkOutcome r = link.Query(kFirmwareQueryCommand, answer);
      r != COMPORT_OK) {
    return ReportedToConsole(r);
  }
  const FirmwareInfo info = SplitFirmwareInfo(answer);
  PrintFirmwareInformation(info);
  const bool vrx2 = PassesModelCheck(info);
  if (const std::string notSent = ExplainCommandsNotSent(info, s); !notSent.empty()) {
    PrintDiagnostic(notSent);
  }

  if (const LinkOutcome r = link.Query(kStatusQuery, answer); r != COMPORT_OK) {
    return ReportedToConsole(r);
  }
  PrintBoxedLine("Status - " + ShownSafely(WithoutLastCharacter(answer)));

  // Only a VRX2 gets these, always in this order; the first failure ends the run.
  if (s.RelayValue && vrx2) {
    if (const LinkOutcome r = link.SendEachCharConfirmed(RelayCommand(*s.RelayValue));
        r != COMPORT_OK) {
      return ReportedToConsole(r);
    }
    PrintBoxedLine("Test Relais ok");
  }
  if (s.MirrorBank && vrx2) {
    if (const LinkOutcome r =
            link.SendEachCharConfirmed(MirrorBankCommand(static_cast<std::uint32_t>(*s.MirrorBank)));
        r != COMPORT_OK) {
      return ReportedToConsole(r);
    }
    PrintBankLine(*s.MirrorBank);
  }
  if (s.ResetTime && vrx2) {
    if (const LinkOutcome r =
            link.SendEachCharConfirmed(ResetTimeCommand(static_cast<std::uint32_t>(*s.ResetTime)));
        r != COMPORT_OK) {
      return ReportedToConsole(r);
    }
    PrintResetTimeLine(*s.ResetTime);
  }
  return COMPORT_OK;
}

}  // namespace

LinkOutcome RunCommandSequence(EmulatorLink& link, const CommandSettings& settings) {
  const LinkOutcome result = CommandSteps(link, settings);
  link.ClosePort();  // a failure to close never changes the result
  if (result == COMPORT_OK) {
    PrintBoxedLine("Send Command ok");
    if (settings.ResetEmulator) {
      PrintBoxedLine("Reset Emulator ok");
    }
  }
  PrintStarLine();
  return result;
}

LinkOutcome RunCommandSequence(const CommandSettings& settings) {
  EmulatorLink link(settings.Port, settings.Line);
  return RunCommandSequence(link, settings);
}

}  // namespace rompush
