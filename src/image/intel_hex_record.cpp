/*
 * Decodes Intel HEX lines and turns them into data at absolute addresses. Decode hands each line
 * to CheckHexRecord, which sorts out empty and foreign lines, tries the single sweep of
 * DecodeWellFormed and falls back on the more tolerant field reads of CheckHexRecordFields. Both
 * ways must agree on a well-formed line. The decoder keeps the base address between lines, so
 * lines must arrive in file order.
 */
#include "image/intel_hex_record.h"

#include <cstring>

#include "base/hex_digits.h"

namespace rompush {
namespace {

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

// A line whose characters 1 to 10 + 2*LL are all hexadecimal digits: every
// field read takes exactly its own characters, so the record decodes in one
// sweep. Returns false when the line is not of that shape.
bool DecodeWellFormed(std::string_view line, ImageError unknownTypeCode, HexRecord& record,
                      ImageError& code) {
  // The shortest record has 11 characters: the colon and five pairs for count, offset, type and
  // checksum.
  if (line.size() < 11) {
    return false;
  }
  const char* p = line.data() + 1;
  const unsigned countPair = HexPairValue(p);
  if (countPair & kHexPairInvalid) {
    return false;
  }
  const std::uint32_t count = countPair;
  // Each data byte adds two characters: a count of 16 needs 43. Characters after the checksum are
  // allowed.
  if (line.size() < 11 + 2 * static_cast<std::size_t>(count)) {
    return false;
  }
  // Bytes: count, offset high, offset low, type, data..., checksum.
  unsigned char bytes[4 + 255 + 1];
  const std::size_t total = count + 5;
  unsigned bad = 0;
  unsigned sum = 0;
  for (std::size_t j = 0; j < total; ++j) {
    const unsigned pair = HexPairValue(p + 2 * j);
    // The invalid flag of the pairs is gathered here and tested once after the loop. A count of
    // 255 makes total 260, just the size of bytes.
    bad |= pair;
    bytes[j] = static_cast<unsigned char>(pair);
    sum += pair;
  }
  if (bad & kHexPairInvalid) {
    return false;
  }
  // The checksum makes the bytes add up to 0 modulo 256: for :0100000041BE, 01 + 41 + BE is 0x100.
  if ((sum & 0xFF) != 0) {
    code = kInvalidChecksum;
    return true;
  }
  const unsigned type = bytes[3];
  if (type == 0x00) {
    record.Offset = static_cast<std::uint32_t>(bytes[1] << 8 | bytes[2]);
    record.Count = count;
    std::memcpy(record.Data, bytes + 4, count);
    record.Kind = HexLine::Data;
    code = kNoError;
    return true;
  }
  if (type == 0x01) {
    record.Kind = HexLine::End;
    code = kNoError;
    return true;
  }
  if (type >= 0x02 && type <= 0x05) {
    // Their value may reach past the checksum: read it as the field read does.
    code = CheckHexRecordFields(VisibleText(line), unknownTypeCode, record);
    return true;
  }
  // Reached only with a good checksum, the same order of checks as in CheckHexRecordFields.
  code = unknownTypeCode;
  return true;
}

// kNoError for a record, kInvalidStart for any other line; empty: a line end
// alone, skipped.
ImageError CheckStart(std::string_view piece, bool& empty) {
  empty = piece.empty() || piece[0] == '\n';
  return empty || piece[0] == ':' ? kNoError : kInvalidStart;
}

}  // namespace

ImageError CheckHexRecordFields(std::string_view line, ImageError unknownTypeCode, HexRecord& record) {
  std::uint32_t count = 0;
  if (!ReadHexField(line, 1, 2, count)) {
    return kInvalidByteCount;
  }
  unsigned sum = 0;
  // Covers 10 + 2 * count digits, from the count to the checksum: with count 1, k runs from 0 to
  // 11. A bad digit is reported before a bad checksum. Even k is the high digit of a byte.
  for (std::size_t k = 0; k <= 2 * count + 9; ++k) {
    std::uint32_t digit = 0;
    if (!ReadHexField(line, 1 + k, 1, digit)) {
      return kInvalidDataByte;
    }
    sum += (k % 2 == 0) ? 16 * digit : digit;
  }
  if ((sum & 0xFF) != 0) {
    return kInvalidChecksum;
  }
  std::uint32_t type = 0;
  if (!ReadHexField(line, 7, 2, type)) {
    return kInvalidRecordType;
  }
  switch (type) {
    case 0x00:
      if (!ReadHexField(line, 3, 4, record.Offset)) {
        return kInvalidAddress;
      }
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t byte = 0;
        if (!ReadHexField(line, 9 + 2 * i, 2, byte)) {
          return kInvalidDataByte;
        }
        record.Data[i] = static_cast<unsigned char>(byte);
      }
      record.Count = count;
      record.Kind = HexLine::Data;
      return kNoError;
    case 0x01:
      record.Kind = HexLine::End;
      return kNoError;
    case 0x02:
    case 0x04:
      if (!ReadHexField(line, 9, 4, record.Value)) {
        return kInvalidAddressOffset;
      }
      record.Kind = type == 0x02 ? HexLine::Segment : HexLine::Linear;
      return kNoError;
    case 0x03:  // start segment address (CS:IP)
    case 0x05:  // start linear address
      if (!ReadHexField(line, 9, 8, record.Value)) {
        return kInvalidAddressOffset;
      }
      record.Kind = HexLine::Start;
      return kNoError;
    default:
      return unknownTypeCode;
  }
}

// Skips blanks from pos on, then takes up to width hex digits and stops at the first other
// character. A short field counts: width 4 on 12G4 gives 0x12. With no digit at all it returns
// false and leaves value as it was.
bool ReadHexField(std::string_view text, std::size_t pos, int width, std::uint32_t& value) {
  std::size_t i = pos;
  while (i < text.size() && IsSpace(text[i])) {
    ++i;
  }
  std::uint32_t result = 0;
  int digits = 0;
  while (digits < width && i < text.size()) {
    const std::uint8_t v = HexDigitValue(text[i]);
    if (v == kNotHexDigit) {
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

ImageError CheckHexRecord(std::string_view piece, ImageError unknownTypeCode, HexRecord& record) {
  bool empty = false;
  const ImageError start = CheckStart(piece, empty);
  if (empty || start != kNoError) {
    // The decoder reuses its record, so without this a blank line would repeat the effect of the
    // line before it.
    record.Kind = HexLine::Empty;
    return start;
  }
  ImageError code = kNoError;
  // False means only that the line has another shape, not that it is wrong; the field reads then
  // decide.
  if (DecodeWellFormed(piece, unknownTypeCode, record, code)) {
    return code;
  }
  return CheckHexRecordFields(VisibleText(piece), unknownTypeCode, record);
}

ImageError IntelHexDecoder::Decode(std::string_view piece, DecodedLine& line) {
  const ImageError code = CheckHexRecord(piece, unknownTypeCode_, record_);
  if (code != kNoError) {
    return code;
  }
  switch (record_.Kind) {
    case HexLine::Empty:
    case HexLine::Start:
      // These lines leave both line and the base address as they were.
      break;
    case HexLine::End:
      line.What = DecodedLine::Kind::End;
      break;
    case HexLine::Segment:
      // A segment value of 0x1000 gives base 0x10000. The new base replaces the old one, whichever
      // kind of record set it.
      base_ = record_.Value << 4;
      break;
    case HexLine::Linear:
      // A value of 0x0800 gives base 0x08000000, to which the 16-bit offsets of later data lines
      // are added.
      base_ = record_.Value << 16;
      break;
    case HexLine::Data:
      line.What = DecodedLine::Kind::Data;
      line.Address = base_ + record_.Offset;
      line.Count = record_.Count;
      line.Bytes = record_.Data;
      break;
  }
  return kNoError;
}

}  // namespace rompush
