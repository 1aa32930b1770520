/*
 * Builds the 256-entry table behind Crc16Arc::Add once, on first use, and formats CRCs as text.
 */
#include "crc16_arc.h"

#include <array>
#include <cstdio>

namespace rompush::vrxsim {
namespace {

std::array<std::uint16_t, 256> BuildTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned n = 0; n < 256; ++n) {
    unsigned crc = n;
    for (int bit = 0; bit < 8; ++bit) {
      // Shifts low bit first, as the reflected polynomial needs; eight rounds turn n = 1 into
      // 0xC0C1.
      crc = (crc & 1U) != 0 ? (crc >> 1) ^ 0xA001U : crc >> 1;
    }
    table[n] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

}  // namespace

const std::uint16_t* Crc16Arc::Table() {
  static const std::array<std::uint16_t, 256> table = BuildTable();
  return table.data();
}

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

}  // namespace rompush::vrxsim
