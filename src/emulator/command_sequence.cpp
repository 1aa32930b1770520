#include "emulator/command_sequence.h"

#include <string>

#include "console/console.h"
#include "emulator/command_texts.h"
#include "emulator/firmware_info.h"
#include "emulator/link_settings.h"
#include "emulator/report_lines.h"
#include "link/clcomport.h"

namespace rompush {
namespace {

// Everything up to closing the port.
LinkResult CommandSteps(ClComport& link, const SGeneralParams& p) {
  link.SetLinkSettings(MakeLinkSettings(p));
  if (const LinkResult r = link.OpenPort(); r != COMPORT_OK) {
    return Reported(r);
  }

  if (p.ResetEmulatorPresent == kResetEmulatorPresent) {
    // The pulse alone: nothing is sent and no other option is looked at. A
    // port without a DTR line cannot reset anything, and says so.
    return Reported(link.ResetPulse());
  }

  if (const LinkResult r = link.SendConfirmedChar(kOpenCommand); r != COMPORT_OK) {
    return Reported(r);
  }
  std::string answer;
  if (const LinkResult r = link.Query(std::string(1, kFirmwareQueryCommand), answer);
      r != COMPORT_OK) {
    return Reported(r);
  }
  const SFirmwareInfo info = SplitFirmwareInfo(answer);
  PrintFirmwareInformation(info);
  const bool vrx2 = PassesModelCheck(info);

  if (const LinkResult r = link.Query(std::string(1, kStatusQuery), answer); r != COMPORT_OK) {
    return Reported(r);
  }
  PrintBoxedLine("Status - " + WithoutLastCharacter(answer));

  // Only a VRX2 gets these, always in this order; the first failure ends the run.
  if (p.RelayPresent == kRelayPresent && vrx2) {
    if (const LinkResult r = link.SendConfirmedChars(RelayCommand(p.RelayValue)); r != COMPORT_OK) {
      return Reported(r);
    }
    PrintBoxedLine("Test Relais ok");
  }
  if (p.MirrorBankPresent == kMirrorBankPresent && vrx2) {
    if (const LinkResult r =
            link.SendConfirmedChars(MirrorBankCommand(static_cast<std::uint32_t>(p.MirrorBank)));
        r != COMPORT_OK) {
      return Reported(r);
    }
    PrintBankLine(p.MirrorBank);
  }
  if (p.ResetTimePresent == kResetTimePresent && vrx2) {
    if (const LinkResult r =
            link.SendConfirmedChars(ResetTimeCommand(static_cast<std::uint32_t>(p.ResetTime)));
        r != COMPORT_OK) {
      return Reported(r);
    }
    PrintResetTimeLine(p.ResetTime);
  }
  return COMPORT_OK;
}

}  // namespace

LinkResult RunCommandSequence(ClComport& link, const SGeneralParams& generalParams) {
  const LinkResult result = CommandSteps(link, generalParams);
  link.ClosePort();  // a failure to close never changes the result
  if (result == COMPORT_OK) {
    PrintBoxedLine("Send Command ok");
    if (generalParams.ResetEmulatorPresent == kResetEmulatorPresent) {
      PrintBoxedLine("Reset Emulator ok");
    }
  }
  PrintStarLine();
  return result;
}

LinkResult RunCommandSequence(const SGeneralParams& generalParams) {
  ClComport link;
  return RunCommandSequence(link, generalParams);
}

}  // namespace rompush
