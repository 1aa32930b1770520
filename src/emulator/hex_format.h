// Upper-case hexadecimal text as the emulator and the console expect it: most
// significant digit first, zero-padded to a minimum width, never cut.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rompush {

// Appends value with at least minDigits digits (more when it needs them).
void AppendHex(std::string& text, std::uint64_t value, int minDigits);
std::string FormatHex(std::uint64_t value, int minDigits);

namespace detail {
constexpr std::array<char, 512> MakeHexPairs() {
  constexpr char digits[] = "0123456789ABCDEF";
  std::array<char, 512> pairs{};
  for (unsigned b = 0; b < 256; ++b) {
    pairs[2 * b] = digits[b >> 4];
    pairs[2 * b + 1] = digits[b & 0xF];
  }
  return pairs;
}
inline constexpr std::array<char, 512> kHexPairs = MakeHexPairs();
}  // namespace detail

// The two digits of a byte, high nibble first.
inline const char* HexPair(unsigned char byte) { return &detail::kHexPairs[2u * byte]; }

}  // namespace rompush
