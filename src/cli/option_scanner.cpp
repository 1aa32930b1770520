#include "cli/option_scanner.h"

#include <string>
#include <string_view>

#include "base/text.h"

namespace rompush {
namespace {

// On POSIX a leading '/' also starts every absolute path, so it is an option
// prefix only for "/x" and "/x:...": "/?", "/V", "/C:COM1".
bool IsOption(std::string_view argument) {
  if (argument.empty()) {
    return false;
  }
  switch (argument.front()) {
    case '-':
    case '\\':
      return true;
    case '/':
      return argument.size() == 2 || (argument.size() > 2 && argument[2] == ':');
    default:
      return false;
  }
}

void ScanValueOption(char letter, std::string_view value, MainParams& mainParams,
                     GeneralParams& generalParams) {
  std::string text(value);
  switch (letter) {
    case 'B':
      mainParams.BaudRate = std::move(text);
      break;
    case 'C':
      mainParams.PortName = std::move(text);
      generalParams.PortPresent = kPortPresent;
      break;
    case 'E':
      mainParams.EpromType = std::move(text);
      generalParams.EpromTypePresent = kEpromTypePresent;
      break;
    case 'I':
      mainParams.MirrorBank = std::move(text);
      generalParams.MirrorBankPresent = kMirrorBankPresent;
      break;
    case 'J':
      mainParams.JumpAddress = std::move(text);
      break;
    case 'M':
      mainParams.SramBank = std::move(text);
      generalParams.SramBankPresent = kSramBankPresent;
      break;
    case 'N':
      mainParams.NopCount = std::move(text);
      generalParams.NopCountPresent = kNopCountPresent;
      break;
    case 'O':
      mainParams.BinaryStartAddress = std::move(text);
      break;
    case 'R':
      mainParams.ResetTime = std::move(text);
      generalParams.ResetTimePresent = kResetTimePresent;
      break;
    case 'S':
      mainParams.StopBits = std::move(text);
      break;
    case 'T':
      mainParams.ConfirmationTimeout = std::move(text);
      break;
    case 'X':
      mainParams.RelayValue = std::move(text);
      generalParams.RelayPresent = kRelayPresent;
      break;
    default:
      break;  // unknown value options are ignored without a message
  }
}

// Returns true for the help switch.
bool ScanSwitch(char letter, GeneralParams& generalParams) {
  switch (letter) {
    case '?':
      return true;
    case 'L':
      generalParams.LogfilePresent = kLogfilePresent;
      break;
    case 'V':
      generalParams.VerifyPresent = kVerifyPresent;
      break;
    case 'Z':
      generalParams.ResetEmulatorPresent = kResetEmulatorPresent;
      break;
    case 'W':
      generalParams.WritePresent = kWritePresent;
      break;
    default:
      break;  // value letters without ':' and unknown switches do nothing
  }
  return false;
}

}  // namespace

bool IsOptionArgument(std::string_view argument) { return IsOption(argument); }

bool ScanOptions(int argc, const char* const* argv, MainParams& mainParams,
                 GeneralParams& generalParams) {
  LongOptions ignored;
  return ScanOptions(argc, argv, mainParams, generalParams, ignored);
}

bool ScanOptions(int argc, const char* const* argv, MainParams& mainParams,
                 GeneralParams& generalParams, LongOptions& longOptions) {
  bool helpRequested = false;
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    if (argv[i] == nullptr) {
      continue;
    }
    const std::string_view argument = argv[i];
    if (!IsOption(argument)) {
      mainParams.FileName = std::string(argument);
      generalParams.FileNamePresent = kFileNamePresent;
      continue;
    }
    if (argument.size() < 2) {
      continue;  // a prefix alone
    }
    if (argument.size() > 2 && argument.starts_with("--")) {
      i = ScanLongOption(argc, argv, i, longOptions);
      continue;
    }
    const char letter = UpperAscii(argument[1]);
    if (argument.size() > 2 && argument[2] == ':') {
      ScanValueOption(letter, argument.substr(3), mainParams, generalParams);
    } else if (ScanSwitch(letter, generalParams)) {
      helpRequested = true;
    }
  }
  return helpRequested;
}

}  // namespace rompush
