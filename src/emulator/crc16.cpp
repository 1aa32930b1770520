#include "emulator/crc16.h"

#include <array>

namespace rompush {
namespace {

// One step per bit, least significant first.
constexpr std::uint16_t UpdateBitwise(std::uint16_t crc, unsigned char byte) {
  for (int bit = 0; bit < 8; ++bit) {
    if (((crc ^ byte) & 1u) != 0) {
      crc = static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u);
    } else {
      crc = static_cast<std::uint16_t>(crc >> 1);
    }
    byte = static_cast<unsigned char>(byte >> 1);
  }
  return crc;
}

// The effect of a whole byte on the low CRC byte, precomputed.
constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    table[b] = UpdateBitwise(0, static_cast<unsigned char>(b));
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();

// The low CRC byte, XORed with the data byte, is shifted out completely and so selects the table
// entry; the high byte just moves down.
constexpr std::uint16_t UpdateTable(std::uint16_t crc, unsigned char byte) {
  return static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ byte) & 0xFFu]);
}

static_assert(UpdateTable(UpdateTable(0x1234, 0xA5), 0x3C) ==
              UpdateBitwise(UpdateBitwise(0x1234, 0xA5), 0x3C));

// crc -> M crc ^ V over GF(2); column i of M is the image of bit i.
struct AffineMap {
  std::array<std::uint16_t, 16> Columns{};
  std::uint16_t Offset = 0;

  std::uint16_t Apply(std::uint16_t crc) const {
    std::uint16_t out = Offset;
    for (int i = 0; i < 16; ++i) {
      if ((crc >> i) & 1u) {
        out = static_cast<std::uint16_t>(out ^ Columns[static_cast<std::size_t>(i)]);
      }
    }
    return out;
  }
};

// first, then second.
AffineMap Then(const AffineMap& first, const AffineMap& second) {
  AffineMap out;
  for (std::size_t i = 0; i < 16; ++i) {
    // Apply adds second.Offset, which belongs in the combined offset alone; the XOR takes it out
    // again and leaves the pure linear image of the column.
    out.Columns[i] = static_cast<std::uint16_t>(second.Apply(first.Columns[i]) ^ second.Offset);
  }
  out.Offset = second.Apply(first.Offset);
  return out;
}

// The maps of 2^k copies of byte, k from 0 to 63.
using Powers = std::array<AffineMap, 64>;

Powers PowersOf(unsigned char byte) {
  Powers powers;
  AffineMap& step = powers[0];
  step.Offset = UpdateTable(0, byte);
  for (std::size_t i = 0; i < 16; ++i) {
    step.Columns[i] =
        static_cast<std::uint16_t>(UpdateTable(static_cast<std::uint16_t>(1u << i), byte) ^ step.Offset);
  }
  for (std::size_t k = 1; k < powers.size(); ++k) {
    powers[k] = Then(powers[k - 1], powers[k - 1]);
  }
  return powers;
}

// The gaps of an image are 0xFF: their maps are made once (thread-safe).
const Powers& ErasedPowers() {
  static const Powers powers = PowersOf(0xFF);
  return powers;
}

}  // namespace

std::uint16_t UpdateCrc16Repeated(std::uint16_t crc, unsigned char byte, std::uint64_t count) {
  Powers other;
  if (byte != 0xFF) {
    other = PowersOf(byte);
  }
  const Powers& powers = byte == 0xFF ? ErasedPowers() : other;
  for (std::size_t k = 0; count > 0; ++k, count >>= 1) {
    if (count & 1u) {
      crc = powers[k].Apply(crc);
    }
  }
  return crc;
}

std::uint16_t UpdateCrc16(std::uint16_t crc, unsigned char byte) { return UpdateTable(crc, byte); }

std::uint16_t Crc16(const unsigned char* data, std::size_t size) {
  std::uint16_t crc = kCrc16Initial;
  for (std::size_t i = 0; i < size; ++i) {
    crc = UpdateTable(crc, data[i]);
  }
  return crc;
}

}  // namespace rompush
