// Hexadecimal digits of either case, decoded by table: one digit, or a pair
// of digits as one byte.
#pragma once

#include <array>
#include <cstdint>

namespace rompush {

inline constexpr std::uint8_t kNotHexDigit = 0xFF;

namespace hex_digits_detail {

constexpr std::array<std::uint8_t, 256> MakeDigitTable() {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = kNotHexDigit;
    if (c >= '0' && c <= '9') {
      table[c] = static_cast<std::uint8_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    }
  }
  return table;
}

inline constexpr std::array<std::uint8_t, 256> kDigit = MakeDigitTable();

// The digit's value shifted, or kPairInvalid for any other character.
constexpr std::array<std::uint16_t, 256> MakePairTable(int shift) {
  std::array<std::uint16_t, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = kDigit[c] == kNotHexDigit ? 0x100 : static_cast<std::uint16_t>(kDigit[c] << shift);
  }
  return table;
}

inline constexpr std::array<std::uint16_t, 256> kHigh = MakePairTable(4);
inline constexpr std::array<std::uint16_t, 256> kLow = MakePairTable(0);

}  // namespace hex_digits_detail

// Bit 8 of a decoded pair: one of the two characters is not a digit.
inline constexpr unsigned kHexPairInvalid = 0x100;

// The value of one digit, kNotHexDigit for any other character.
constexpr std::uint8_t HexDigitValue(char c) {
  return hex_digits_detail::kDigit[static_cast<unsigned char>(c)];
}

// Two digits as a byte (first one high); bit 8 (kHexPairInvalid) is set when
// either is not a digit. Pairs can be or-ed together and tested once.
constexpr unsigned HexPairValue(const char* digits) {
  return hex_digits_detail::kHigh[static_cast<unsigned char>(digits[0])] |
         hex_digits_detail::kLow[static_cast<unsigned char>(digits[1])];
}

}  // namespace rompush
