/*
 * Turns lines of S-record text into checked records and keeps the state that one pass needs across
 * lines. CheckSRecord drops the line end, then tests start, type, length, digits and checksum in
 * that order, so the first failed test decides the error code. SrecDecoder calls it for each
 * piece, reusing one record, and compares S5 and S6 values with the data records seen so far.
 */
#include "image/srecord_record.h"

#include <cstddef>
#include <cstring>

#include "base/hex_digits.h"
#include "base/text.h"

namespace rompush {
namespace {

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

ImageError CheckSRecord(std::string_view line, SrecRecord& record) {
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
  }
  while (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  record.Kind = SrecKind::Blank;
  if (IsBlank(line)) {
    return kNoError;
  }
  if (line[0] != 'S') {
    return kInvalidStart;
  }
  const std::size_t addressLength = line.size() < 2 ? 0 : AddressLength(line[1]);
  if (addressLength == 0) {
    return kInvalidRecordType;
  }
  if (line.size() < 4) {
    return kInvalidByteCount;
  }
  const unsigned count = HexPairValue(line.data() + 2);
  // The count covers address, data and checksum at two digits each, after four leading characters:
  // an S1 line with count 13 (19 bytes) must be 4 + 38 = 42 characters long. This match keeps the
  // digit loop below inside the line.
  if ((count & kHexPairInvalid) != 0 || line.size() != 4 + 2 * std::size_t{count} ||
      count < addressLength + 1) {
    return kInvalidByteCount;
  }
  // Bytes: address, data..., checksum.
  unsigned char bytes[255];
  unsigned bad = 0;
  unsigned sum = count;
  const char* digits = line.data() + 4;
  for (unsigned j = 0; j < count; ++j) {
    const unsigned pair = HexPairValue(digits + 2 * j);
    bad |= pair;
    bytes[j] = static_cast<unsigned char>(pair);
    sum += pair;
  }
  if ((bad & kHexPairInvalid) != 0) {
    return kInvalidDataByte;
  }
  // The sum includes the checksum byte itself, so a good record ends in FF: S9030000FC gives 03 +
  // 00 + 00 + FC = FF.
  if ((sum & 0xFF) != 0xFF) {
    return kInvalidChecksum;
  }
  std::uint32_t value = 0;
  // The address is stored high byte first: 12 34 becomes 0x1234.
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
      // At most 255 - 2 - 1 = 252 for S1, which just fills Data.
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
  return kNoError;
}

ImageError SrecDecoder::Decode(std::string_view piece, DecodedLine& line) {
  if (firstPiece_ && StartsWithUtf8ByteOrderMark(piece)) {
    piece.remove_prefix(kUtf8ByteOrderMark.size());
  }
  firstPiece_ = false;
  const ImageError code = CheckSRecord(piece, record_);
  if (code != kNoError) {
    return code;
  }
  switch (record_.Kind) {
    case SrecKind::Blank:
    case SrecKind::Header:
      break;
    case SrecKind::End:
      line.What = DecodedLine::Kind::End;
      break;
    case SrecKind::Count:
      if (record_.Value != dataRecords_) {
        return kInvalidRecordCount;
      }
      break;
    case SrecKind::Data:
      ++dataRecords_;
      line.What = DecodedLine::Kind::Data;
      line.Address = record_.Address;
      line.Count = record_.Count;
      // Points into record_, so the bytes hold only until the next Decode call.
      line.Bytes = record_.Data;
      break;
  }
  return kNoError;
}

}  // namespace rompush
