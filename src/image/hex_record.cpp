/*
 * Checks one line of Intel HEX text and decodes it into a record, returning 0 or an error code.
 * Lines made of plain digit pairs go through one table-driven sweep; the others are read field by
 * field, where white space is skipped and short fields are accepted. CheckHexRecord tries the
 * sweep and falls back when the line's shape does not fit, while CheckHexRecordSlow uses the field
 * reads alone. The two routes share their error codes and have to be kept in step.
 */
#include "image/hex_record.h"

#include <array>
#include <cstring>

#include "image/intel_hex_reader.h"

namespace rompush {
namespace {

constexpr std::uint8_t kNotHex = 0xFF;

// Digits map to 0 ... 15 in either letter case, so 0xFF can't be mistaken for a value.
constexpr std::array<std::uint8_t, 256> MakeHexTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) {
    v = kNotHex;
  }
  for (int c = '0'; c <= '9'; ++c) {
    table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  }
  for (int c = 'A'; c <= 'F'; ++c) {
    table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    table[static_cast<std::size_t>(c + 'a' - 'A')] = static_cast<std::uint8_t>(c - 'A' + 10);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kHexValue = MakeHexTable();

// A digit pair decodes as High[first] | Low[second]; bit 8 marks a
// character that is not a hexadecimal digit.
constexpr std::uint16_t kPairInvalid = 0x100;

// With shift 4 for the first digit and 0 for the second, "3A" decodes as 0x30 | 0x0A = 0x3A.
constexpr std::array<std::uint16_t, 256> MakePairTable(int shift) {
  std::array<std::uint16_t, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) {
    const std::uint8_t v = kHexValue[c];
    table[c] = v == kNotHex ? kPairInvalid : static_cast<std::uint16_t>(v << shift);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kHighDigit = MakePairTable(4);
constexpr std::array<std::uint16_t, 256> kLowDigit = MakePairTable(0);

// The cast matters where char is signed: a byte above 0x7F would otherwise give a negative index.
inline std::uint8_t HexValue(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

inline bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The conversions stop at a NUL byte: the text of a line ends there.
std::string_view VisibleText(std::string_view piece) {
  const void* nul = std::memchr(piece.data(), '\0', piece.size());
  if (nul == nullptr) {
    return piece;
  }
  return piece.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data()));
}

// The checks after the start code, by the field reads alone.
int CheckGeneral(std::string_view line, int unknownTypeCode, HexRecord& record) {
  std::uint32_t count = 0;
  if (!ReadHexField(line, 1, 2, count)) {
    return IntelHexReader::kInvalidByteCount;
  }
  unsigned sum = 0;
  // Covers count + 5 bytes, checksum included: 14 digits for count 2. Positions are fixed, but
  // each read skips white space by itself, so a space followed by 5 yields 5 at both positions.
  for (std::size_t k = 0; k <= 2 * count + 9; ++k) {
    std::uint32_t digit = 0;
    if (!ReadHexField(line, 1 + k, 1, digit)) {
      return IntelHexReader::kInvalidDataByte;
    }
    // Even positions hold the high digit of a pair.
    sum += (k % 2 == 0) ? 16 * digit : digit;
  }
  if ((sum & 0xFF) != 0) {
    return IntelHexReader::kInvalidChecksum;
  }
  std::uint32_t type = 0;
  if (!ReadHexField(line, 7, 2, type)) {
    return IntelHexReader::kInvalidRecordType;
  }
  switch (type) {
    case 0x00:
      // Offset and Data are filled before Kind is set, so after an error the record may be partly
      // overwritten and must not be used.
      if (!ReadHexField(line, 3, 4, record.Offset)) {
        return IntelHexReader::kInvalidAddress;
      }
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t byte = 0;
        if (!ReadHexField(line, 9 + 2 * i, 2, byte)) {
          return IntelHexReader::kInvalidDataByte;
        }
        record.Data[i] = static_cast<unsigned char>(byte);
      }
      record.Count = count;
      record.Kind = HexLine::Data;
      return 0;
    case 0x01:
      record.Kind = HexLine::End;
      return 0;
    case 0x02:
    case 0x04:
      // The value is read whatever the count says: ":00000004FC" has no data, so the read takes
      // the checksum digits and gives 0xFC.
      if (!ReadHexField(line, 9, 4, record.Value)) {
        return IntelHexReader::kInvalidAddressOffset;
      }
      record.Kind = type == 0x02 ? HexLine::Segment : HexLine::Linear;
      return 0;
    case 0x03:  // start segment address (CS:IP)
    case 0x05:  // start linear address
      if (!ReadHexField(line, 9, 8, record.Value)) {
        return IntelHexReader::kInvalidAddressOffset;
      }
      record.Kind = HexLine::Start;
      return 0;
    default:
      return unknownTypeCode;
  }
}

// A line whose characters 1 to 10 + 2*LL are all hexadecimal digits: every
// field read takes exactly its own characters, so the record decodes in one
// sweep. Returns false when the line is not of that shape.
bool DecodeWellFormed(std::string_view line, int unknownTypeCode, HexRecord& record, int& code) {
  // The shortest record, ":00000001FF", has 11 characters.
  if (line.size() < 11) {
    return false;
  }
  const char* p = line.data() + 1;
  const std::uint8_t c0 = HexValue(p[0]);
  const std::uint8_t c1 = HexValue(p[1]);
  // Digit values stay below 0x10 and 0xFF has its high bits set, so one test covers both
  // characters.
  if ((c0 | c1) & 0xF0) {
    return false;
  }
  const std::uint32_t count = static_cast<std::uint32_t>(c0 << 4 | c1);
  // This bound keeps the sweep inside the line: count 16 needs 43 characters. Whatever follows
  // them, such as the line end, is not looked at.
  if (line.size() < 11 + 2 * static_cast<std::size_t>(count)) {
    return false;
  }
  // Bytes: count, offset high, offset low, type, data..., checksum.
  unsigned char bytes[4 + 255 + 1];
  // At most 255 + 5 = 260, exactly the size of bytes.
  const std::size_t total = count + 5;
  const auto* digits = reinterpret_cast<const unsigned char*>(p);
  unsigned bad = 0;
  unsigned sum = 0;
  for (std::size_t j = 0; j < total; ++j) {
    const unsigned pair = kHighDigit[digits[2 * j]] | kLowDigit[digits[2 * j + 1]];
    // Invalid marks collect here and are tested once after the loop; a sum spoiled by one is then
    // discarded.
    bad |= pair;
    bytes[j] = static_cast<unsigned char>(pair);
    sum += pair;
  }
  // Not yet an error: the field reads may still accept the line, or they find the code that fits.
  if (bad & kPairInvalid) {
    return false;
  }
  // The checksum byte brings the total to a multiple of 256: for ":0100000041BE", 0x01 + 0x41 +
  // 0xBE = 0x100.
  if ((sum & 0xFF) != 0) {
    code = IntelHexReader::kInvalidChecksum;
    return true;
  }
  const unsigned type = bytes[3];
  if (type == 0x00) {
    record.Offset = static_cast<std::uint32_t>(bytes[1] << 8 | bytes[2]);
    record.Count = count;
    std::memcpy(record.Data, bytes + 4, count);
    record.Kind = HexLine::Data;
    code = 0;
    return true;
  }
  if (type == 0x01) {
    record.Kind = HexLine::End;
    code = 0;
    return true;
  }
  if (type >= 0x02 && type <= 0x05) {
    // Their value may reach past the checksum: read it as the field read does.
    code = CheckGeneral(VisibleText(line), unknownTypeCode, record);
    return true;
  }
  code = unknownTypeCode;
  return true;
}

// -1 marks a blank line, which the callers report as success with Kind Empty; 0 lets the checks go
// on.
int CheckStart(std::string_view piece) {
  if (piece.empty() || piece[0] == '\n') {
    return -1;
  }
  return piece[0] == ':' ? 0 : IntelHexReader::kInvalidStart;
}

}  // namespace

// Leading white space does not count towards width, and one digit is enough: "1G" read with width
// 2 gives 1. On failure value keeps its old content. A width above 8 would push the first digits
// out of the 32 bits.
bool ReadHexField(std::string_view text, std::size_t pos, int width, std::uint32_t& value) {
  std::size_t i = pos;
  while (i < text.size() && IsSpace(text[i])) {
    ++i;
  }
  std::uint32_t result = 0;
  int digits = 0;
  while (digits < width && i < text.size()) {
    const std::uint8_t v = HexValue(text[i]);
    if (v == kNotHex) {
      break;
    }
    result = result << 4 | v;
    ++digits;
    ++i;
  }
  if (digits == 0) {
    return false;
  }
  value = result;
  return true;
}

int CheckHexRecord(std::string_view piece, int unknownTypeCode, HexRecord& record) {
  const int start = CheckStart(piece);
  if (start != 0) {
    record.Kind = HexLine::Empty;
    return start < 0 ? 0 : start;
  }
  int code = 0;
  // True means the code is final, even when it is an error; false means the record is still
  // untouched, so the field reads start afresh.
  if (DecodeWellFormed(piece, unknownTypeCode, record, code)) {
    return code;
  }
  return CheckGeneral(VisibleText(piece), unknownTypeCode, record);
}

int CheckHexRecordSlow(std::string_view piece, int unknownTypeCode, HexRecord& record) {
  const int start = CheckStart(piece);
  if (start != 0) {
    record.Kind = HexLine::Empty;
    return start < 0 ? 0 : start;
  }
  // The text is cut at a NUL here too, as in the fallback of CheckHexRecord.
  return CheckGeneral(VisibleText(piece), unknownTypeCode, record);
}

}  // namespace rompush
