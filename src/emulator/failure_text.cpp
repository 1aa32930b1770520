#include "emulator/failure_text.h"

#include "emulator/command_texts.h"
#include "link/emulator_link.h"
#include "link/link_error_text.h"
#include "link/system_error_text.h"

namespace rompush {
namespace {

// What each command is, by its first character.
std::string_view CommandName(char command) {
  switch (command) {
    case kOpenCommand:
      return "the wake-up command";
    case kFirmwareQueryDownload:
    case kFirmwareQueryCommand:
      return "the firmware query";
    case kCrystalTypeQuery:
      return "the crystal type query";
    case kStatusQuery:
      return "the status query";
    case kBlockTransferCommand:
    case kCharTransferCommand:
      return "the transfer mode command";
    case kVerifyCommand:
      return "the verify command";
    case 'M':
      return "the SRAM bank command";
    case 'I':
      return "the mirror bank command";
    case 'X':
      return "the relay test command";
    case 'E':
      return "the EPROM type command";
    case 'R':
      return "the reset time command";
    case '#':
      return "the start address command";
    case 'S':
      return "the size command";
    case '&':
      return "the CRC command";
    case 'J':
      return "the start command";
    default:
      return "the command";
  }
}

}  // namespace

std::string_view FailureAdvice(LinkOutcome outcome, const PortSpec& port) {
  const bool networkPort = port.IsNetwork();
  const bool serverOwnsLine = networkPort && !port.Address.Scheme.Telnet;
  if (outcome == COMPORT_ACK_TIMEOUT || outcome == COMPORT_QUERY_FAILED) {
    return networkPort ? "check that the emulator is on, the server's serial line and its bit rate"
                       : "check that the emulator is on and connected, and the bit rate (-B)";
  }
  if (outcome == COMPORT_NACK) {
    return serverOwnsLine
               ? "the emulator refused it: check the server's line settings (its bit rate and stop "
                 "bits; -B and -S do nothing over a raw port) and the cable"
               : "the emulator refused it: check the bit rate (-B), the stop bits (-S) and the cable";
  }
  if (outcome == COMPORT_OTHER_CHAR) {
    return serverOwnsLine ? "check the server's line settings (its bit rate and stop bits; -B and -S "
                            "do nothing over a raw port)"
                          : "check the bit rate (-B) and the stop bits (-S)";
  }
  if (outcome.IsSystemError() && !MeansDeviceGone(outcome.Number())) {
    return networkPort ? "check the server and the network" : "check the cable and the adapter";
  }
  // Opening and a port gone have their reasons above; the program's own
  // codes have nothing to check.
  return {};
}

std::string FailedStep(const EmulatorLink& link, LinkOutcome outcome) {
  const std::string& command = link.LastCommand();
  // The empty test must come before command[0] is read below. A failed open is named as such even
  // if the link still holds a command.
  if (outcome == COMPORT_OPEN_FAILED || command.empty()) {
    return "opening the port";
  }
  return std::string(CommandName(command[0])) + " " + command;
}

std::string FailureText(const SequenceOutcome& outcome, std::string_view advice) {
  if (outcome.End == SequenceEnd::Interrupted) {
    return "interrupted";
  }
  std::string text = outcome.Aborted() ? "download aborted" : GetErrorLine(outcome.Link, true);
  if (!outcome.Where.empty()) {
    text += " (" + outcome.Where + ")";
  }
  if (!outcome.Aborted() && !advice.empty()) {
    text += "; ";
    text += advice;
  }
  return text;
}

std::string InterruptedWhere(const SequenceOutcome& outcome) {
  const std::string at = "stopped" + (outcome.Where.empty() ? "" : " at " + outcome.Where);
  const bool download = outcome.BytesTotal > 0;
  switch (outcome.Step) {
    case SequenceStep::None:
      return "";
    case SequenceStep::Open:
      return "stopped while opening the port: nothing was sent";
    case SequenceStep::Identify:
    case SequenceStep::Configure:
      return at + (download ? ": no data of the image were sent and its emulation was not started"
                            : ": the commands after it were not sent");
    case SequenceStep::Transfer:
      if (outcome.BytesConfirmed == 0) {
        return at + ": no data of the image were confirmed and its emulation was not started";
      }
      if (outcome.BytesConfirmed < outcome.BytesTotal) {
        return at + ": the emulator holds part of the image (" +
               std::to_string(outcome.BytesConfirmed) + " of " +
               std::to_string(outcome.BytesTotal) +
               " bytes confirmed) and its emulation was not started";
      }
      return at + ": the emulator holds the image without its CRC; its emulation was not started";
    case SequenceStep::Verify:
      return "stopped while the emulator verified the image: it holds the whole image; its "
             "emulation was not started";
    case SequenceStep::Start:
      return "stopped at the start command: the emulation may not have started";
    case SequenceStep::ResetPulse:
      return "stopped during the reset pulse";
  }
  return "";
}

}  // namespace rompush
