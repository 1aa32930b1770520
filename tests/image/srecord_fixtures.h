// Small helpers to write Motorola S-record fixtures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rompush::test {

// The address bytes of each record type.
inline int SRecordAddressBytes(char type) {
  switch (type) {
    case '2':
    case '6':
    case '8':
      return 3;
    case '3':
    case '7':
      return 4;
    default:
      return 2;
  }
}

// One record with a correct checksum, upper-case digits, no line end; the
// type's address length, or addressBytes when given (for malformed records).
inline std::string SRecordLine(char type, std::uint32_t address,
                               const std::vector<std::uint8_t>& data, int addressBytes = -1) {
  const int length = addressBytes < 0 ? SRecordAddressBytes(type) : addressBytes;
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(length + data.size() + 1)};
  for (int i = length - 1; i >= 0; --i) {
    bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  }
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (const std::uint8_t b : bytes) {
    sum += b;
  }
  bytes.push_back(static_cast<std::uint8_t>(~sum));
  std::string line = std::string("S") + type;
  char digits[3];
  for (const std::uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    line += digits;
  }
  return line;
}

// S19 text of data at address: an S0 header, S1 records of up to 16 bytes
// that leave out the index ranges [first, last) given as gaps, an S5 count
// and an S9 end record.
inline std::string S19Text(const std::vector<unsigned char>& data, std::uint32_t address,
                           const std::vector<std::pair<std::size_t, std::size_t>>& gaps = {}) {
  std::string text = SRecordLine('0', 0, {'t', 'e', 's', 't'}) + "\n";
  unsigned records = 0;
  for (std::size_t i = 0; i < data.size();) {
    bool inGap = false;
    for (const auto& [first, last] : gaps) {
      if (i >= first && i < last) {
        i = last;
        inGap = true;
      }
    }
    if (inGap) {
      continue;
    }
    std::size_t n = data.size() - i < 16 ? data.size() - i : 16;
    for (const auto& [first, last] : gaps) {
      if (first > i && first - i < n) {
        n = first - i;
      }
    }
    text += SRecordLine('1', static_cast<std::uint32_t>(address + i),
                        std::vector<std::uint8_t>(data.begin() + static_cast<long>(i),
                                                  data.begin() + static_cast<long>(i + n))) +
            "\n";
    ++records;
    i += n;
  }
  text += SRecordLine('5', records, {}) + "\n";
  text += SRecordLine('9', address, {}) + "\n";
  return text;
}

}  // namespace rompush::test
