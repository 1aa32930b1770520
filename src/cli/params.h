// The two parameter records of one run: the option texts as typed
// (MainParams) and the checked settings with one marker per option
// (GeneralParams).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/line_settings.h"

namespace rompush {

// Stop bits as -S writes them.
constexpr std::string_view StopBitsText(StopBits stopBits) {
  switch (stopBits) {
    case StopBits::One:
      return "1";
    case StopBits::OnePointFive:
      return "1,5";
    case StopBits::Two:
      return "2";
  }
  return "2";
}

// The option texts start as the line settings' defaults (link/line_settings.h).
struct MainParams {
  std::string FileName;
  std::string PortName;
  std::string BaudRate = std::to_string(kDefaultBitRate);
  std::string StopBits = std::string(StopBitsText(kDefaultStopBits));
  std::string ConfirmationTimeout = std::to_string(kDefaultConfirmationTimeoutMs);
  std::string BinaryStartAddress;
  std::string JumpAddress;
  std::string EpromType;
  std::string SramBank;
  std::string MirrorBank;
  std::string ResetTime;
  std::string NopCount;
  std::string RelayValue;

  bool operator==(const MainParams&) const = default;
};

// Each marker holds 0 while its option is absent and its own number once the
// option is seen. Readers compare a marker with exactly its number.
enum Marker : int {
  kNopCountPresent = 1,
  kResetTimePresent = 2,
  kSramBankPresent = 3,
  kEpromTypePresent = 4,
  kJumpAddressPresent = 6,
  kLogfilePresent = 7,
  kVerifyPresent = 8,
  kMirrorBankPresent = 9,
  kFileNamePresent = 10,
  kPortPresent = 11,
  kRelayPresent = 12,
  kResetEmulatorPresent = 14,
  kWritePresent = 15,
};

struct GeneralParams {
  std::string FileName;
  std::string PortName;
  int BaudRate = 0;
  int StopBitsCode = 0;
  int ConfirmationTimeout = 0;
  int BinaryStartAddress = 0;
  int JumpAddress = 0;
  int ResetTime = 0;
  int SramBank = 0;
  int EpromType = 0;
  int NopCount = 0;
  int MirrorBank = 0;
  int RelayValue = 0;

  int NopCountPresent = 0;
  int ResetTimePresent = 0;
  int SramBankPresent = 0;
  int EpromTypePresent = 0;
  int LogfilePresent = 0;
  int JumpAddressPresent = 0;
  int VerifyPresent = 0;
  int MirrorBankPresent = 0;
  int FileNamePresent = 0;
  int PortPresent = 0;
  int RelayPresent = 0;
  int ResetEmulatorPresent = 0;
  int WritePresent = 0;

  bool operator==(const GeneralParams&) const = default;
};

}  // namespace rompush
