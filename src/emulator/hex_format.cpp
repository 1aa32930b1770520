/*
 * Writes a number as hexadecimal by collecting digits lowest first and copying them out reversed.
 */
#include "emulator/hex_format.h"

namespace rompush {

void AppendHex(std::string& text, std::uint64_t value, int minDigits) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  char digits[16];
  int count = 0;
  // Runs at least once, so 0 gives "0"; 0x1F with minDigits 4 gives "001F".
  do {
    digits[count++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  for (int pad = count; pad < minDigits; ++pad) {
    text += '0';
  }
  while (count > 0) {
    text += digits[--count];
  }
}

std::string FormatHex(std::uint64_t value, int minDigits) {
  std::string text;
  AppendHex(text, value, minDigits);
  return text;
}

}  // namespace rompush
