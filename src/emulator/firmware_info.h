// The emulator's answers: the firmware information (answer to "1" and "2"),
// the model check, and the free-text answers ended by CR.
#pragma once

#include <string>
#include <string_view>

namespace rompush {

// Fields taken by position from the answer as it stands (no trimming): model
// tag 1-4, date 5-15, time 16-23, version 24-31, counting from 1. A short
// answer gives short or empty fields; characters beyond 31 are ignored.
struct FirmwareInfo {
  std::string ModelTag;
  std::string Date;
  std::string Time;
  std::string Version;
};

FirmwareInfo SplitFirmwareInfo(std::string_view answer);

// True only for the model tag "VRX2", exactly and case-sensitively: only
// such an emulator gets the bank, EPROM type, reset time, verify, relay
// commands.
bool PassesModelCheck(const FirmwareInfo& info);

// A crystal type or status answer without its last character (the CR).
std::string WithoutLastCharacter(std::string_view answer);

}  // namespace rompush
