// Small helpers to write Intel HEX fixtures for the image tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace rompush::test {

// One record with a correct checksum, upper-case digits, no line end.
inline std::string HexRecordLine(int type, unsigned offset, const std::vector<std::uint8_t>& data) {
  // The header is the byte count, the offset with its high byte first, and the type. The count is
  // a single byte, so data must not exceed 255 bytes, and only the low 16 bits of the offset are
  // kept.
  std::vector<std::uint8_t> bytes = {
      static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(offset >> 8),
      static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(type)};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (const std::uint8_t b : bytes) {
    sum += b;
  }
  // The checksum brings the sum of all bytes to 0 modulo 256. For the end record the sum is 1,
  // which gives 0xFF; a sum of 0 gives 0x100, which the cast turns into 0.
  bytes.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
  std::string line = ":";
  char digits[3];
  for (const std::uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    line += digits;
  }
  return line;
}

inline std::string DataRecord(unsigned offset, const std::vector<std::uint8_t>& data) {
  return HexRecordLine(0x00, offset, data);
}
inline std::string SegmentRecord(unsigned segment) {
  return HexRecordLine(
      0x02, 0, {static_cast<std::uint8_t>(segment >> 8), static_cast<std::uint8_t>(segment)});
}
// upper is the high half of a 32-bit address: LinearRecord(0x7FFF) followed by a data record at
// 0xFFFE addresses 0x7FFFFFFE.
inline std::string LinearRecord(unsigned upper) {
  return HexRecordLine(0x04, 0,
                       {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}
inline const std::string kEndRecord = ":00000001FF";

// Lines joined with the given line end, one after each line.
inline std::string JoinLines(std::initializer_list<std::string> lines,
                             const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) {
    text += line + end;
  }
  return text;
}

// Values wrap at 256: Bytes(3, 0xFE) gives FE, FF, 00.
inline std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t first,
                                       std::uint8_t step = 1) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(first + step * i);
  }
  return bytes;
}

}  // namespace rompush::test
