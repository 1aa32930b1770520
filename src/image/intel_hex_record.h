// Checks one piece of an Intel HEX file as a record: the start code, the byte
// count, the checksum over every digit, the type and the fields of the type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image/record_file.h"

namespace rompush {

// Reads a hexadecimal field as the formatted "%<width>X" conversion does:
// skips white space, then takes up to width hexadecimal digits (either
// case). Fails when no digit follows. Nothing past the end of text is read.
bool ReadHexField(std::string_view text, std::size_t pos, int width, std::uint32_t& value);

enum class HexLine {
  Empty,    // the piece is a line end only: skipped
  Data,     // type 00: Offset, Count and Data are set
  End,      // type 01
  Segment,  // type 02: Value is the segment value
  Linear,   // type 04: Value is the upper 16 address bits
  Start,    // types 03 and 05: the start address, read and of no use
};

struct HexRecord {
  HexLine Kind = HexLine::Empty;
  std::uint32_t Offset = 0;
  std::uint32_t Value = 0;
  std::uint32_t Count = 0;
  unsigned char Data[255] = {};
};

// Checks a piece. Returns kNoError with the record filled, or the error code
// of the first failed check; unknownTypeCode is returned for types above 05.
ImageError CheckHexRecord(std::string_view piece, ImageError unknownTypeCode, HexRecord& record);

// The checks after the start code by the field reads alone (each field read
// skips blanks before it and stops at its first non-digit), on the text of a
// record line up to any NUL: what CheckHexRecord does for every line that
// its shortcut for well-formed lines does not take.
ImageError CheckHexRecordFields(std::string_view line, ImageError unknownTypeCode,
                                HexRecord& record);

// The Intel HEX records of one pass: types 02 and 04 set the base that the
// data records after them add their load offset to (without a 64 KB wrap).
class IntelHexDecoder final : public RecordDecoder {
 public:
  // unknownTypeCode: what a type above 05 gives in this pass.
  explicit IntelHexDecoder(ImageError unknownTypeCode) : unknownTypeCode_(unknownTypeCode) {}
  ImageError Decode(std::string_view piece, DecodedLine& line) override;

 private:
  ImageError unknownTypeCode_;
  std::uint32_t base_ = 0;
  HexRecord record_;
};

}  // namespace rompush
