#include "image/srecord_record.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "image/srecord_reader.h"

namespace rompush {
namespace {

// A digit pair decodes as High[first] | Low[second]; bit 8 marks a
// character that is not a hexadecimal digit (either case).
constexpr std::uint16_t kNotHex = 0x100;

constexpr std::array<std::uint16_t, 256> MakeDigitTable(int shift) {
  std::array<std::uint16_t, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) {
    int value = -1;
    if (c >= '0' && c <= '9') {
      value = static_cast<int>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      value = static_cast<int>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      value = static_cast<int>(c - 'a' + 10);
    }
    table[c] = value < 0 ? kNotHex : static_cast<std::uint16_t>(value << shift);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kHighDigit = MakeDigitTable(4);
constexpr std::array<std::uint16_t, 256> kLowDigit = MakeDigitTable(0);

inline unsigned Pair(const char* digits) {
  return kHighDigit[static_cast<unsigned char>(digits[0])] |
         kLowDigit[static_cast<unsigned char>(digits[1])];
}

// Bytes of the address field by record type; 0 for a type that does not exist.
std::size_t AddressLength(char type) {
  switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
      return 2;
    case '2':
    case '6':
    case '8':
      return 3;
    case '3':
    case '7':
      return 4;
    default:
      return 0;
  }
}

bool IsBlank(std::string_view line) {
  for (const char c : line) {
    if (c != ' ' && c != '\t') {
      return false;
    }
  }
  return true;
}

}  // namespace

int CheckSRecord(std::string_view line, SrecRecord& record) {
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
  }
  while (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  record.Kind = SrecKind::Blank;
  if (IsBlank(line)) {
    return kSRecordOk;
  }
  if (line[0] != 'S') {
    return kSRecordInvalidStart;
  }
  const std::size_t addressLength = line.size() < 2 ? 0 : AddressLength(line[1]);
  if (addressLength == 0) {
    return kSRecordInvalidType;
  }
  if (line.size() < 4) {
    return kSRecordInvalidByteCount;
  }
  const unsigned count = Pair(line.data() + 2);
  if ((count & kNotHex) != 0 || line.size() != 4 + 2 * std::size_t{count} ||
      count < addressLength + 1) {
    return kSRecordInvalidByteCount;
  }
  // Bytes: address, data..., checksum.
  unsigned char bytes[255];
  unsigned bad = 0;
  unsigned sum = count;
  const char* digits = line.data() + 4;
  for (unsigned j = 0; j < count; ++j) {
    const unsigned pair = Pair(digits + 2 * j);
    bad |= pair;
    bytes[j] = static_cast<unsigned char>(pair);
    sum += pair;
  }
  if ((bad & kNotHex) != 0) {
    return kSRecordInvalidDataByte;
  }
  if ((sum & 0xFF) != 0xFF) {
    return kSRecordInvalidChecksum;
  }
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < addressLength; ++i) {
    value = value << 8 | bytes[i];
  }
  switch (line[1]) {
    case '0':
      record.Kind = SrecKind::Header;
      break;
    case '1':
    case '2':
    case '3':
      record.Kind = SrecKind::Data;
      record.Address = value;
      record.Count = static_cast<std::uint32_t>(count - addressLength - 1);
      std::memcpy(record.Data, bytes + addressLength, record.Count);
      break;
    case '5':
    case '6':
      record.Kind = SrecKind::Count;
      record.Value = value;
      break;
    default:
      record.Kind = SrecKind::End;
      record.Value = value;
      break;
  }
  return kSRecordOk;
}

}  // namespace rompush
