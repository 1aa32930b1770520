/*
 * Builds the texts of the commands that carry an argument: one leading character, then the number.
 * The hex commands differ just in that character and in the minimum digit count they pass on; the
 * relay command formats its decimal number itself.
 */
#include "emulator/command_texts.h"

#include <cstdio>

#include "emulator/hex_format.h"

namespace rompush {
namespace {

std::string HexCommand(char command, std::uint64_t value, int minDigits) {
  std::string text(1, command);
  AppendHex(text, value, minDigits);
  return text;
}

}  // namespace

std::string SramBankCommand(std::uint32_t bank) { return HexCommand('M', bank, 1); }
std::string MirrorBankCommand(std::uint32_t bank) { return HexCommand('I', bank, 1); }
std::string EpromTypeCommand(std::uint32_t type) { return HexCommand('E', type, 1); }
// 500 is 0x1F4 and gives "R01F4".
std::string ResetTimeCommand(std::uint32_t milliseconds) {
  return HexCommand('R', milliseconds, 4);
}
std::string StartAddressCommand(std::uint32_t address) { return HexCommand('#', address, 8); }
std::string SizeCommand(std::uint32_t size) { return HexCommand('S', size, 8); }
std::string CrcCommand(std::uint16_t crc) { return HexCommand('&', crc, 4); }
std::string JumpCommand(std::uint32_t address) { return HexCommand('J', address, 8); }

// The width is a minimum too: 5 gives "X05" and 123 gives "X123". Sixteen bytes hold any 32-bit
// int with sign and terminator, so length is the number of characters really written.
std::string RelayCommand(int relay) {
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "%02d", relay);
  std::string text(1, 'X');  // appended, not "X" + ...: g++ 12 -O3 warns on that falsely
  text.append(digits, static_cast<std::size_t>(length));
  return text;
}

}  // namespace rompush
