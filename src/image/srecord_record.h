// Checks one line of a Motorola S-record file: the start code, the record
// type, the byte count against the line's length, the digits, the checksum
// (ones' complement of the 8-bit sum of count, address and data bytes).
#pragma once

#include <cstdint>
#include <string_view>

#include "image/record_file.h"

namespace rompush {

enum class SrecKind {
  Blank,   // an empty line, or blanks only: skipped
  Header,  // S0: content ignored
  Data,    // S1, S2, S3: Address, Count and Data are set
  Count,   // S5, S6: Value is the record count
  End,     // S7, S8, S9: Value is the start address, of no use here
};

struct SrecRecord {
  SrecKind Kind = SrecKind::Blank;
  std::uint32_t Address = 0;
  std::uint32_t Value = 0;
  std::uint32_t Count = 0;
  unsigned char Data[252] = {};  // 255 bytes at most, less two address bytes and the checksum
};

// Checks a line as the line reader hands it out (its "\n" and a CR before it
// are no part of the record). Returns kNoError with the record filled, or the
// code of the first failed check.
ImageError CheckSRecord(std::string_view line, SrecRecord& record);

// The S-records of one pass: S5 and S6 must count the data records before
// them (kInvalidRecordCount); S7, S8 and S9 end the file.
class SrecDecoder final : public RecordDecoder {
 public:
  // A UTF-8 byte-order mark before the first record is looked past.
  ImageError Decode(std::string_view piece, DecodedLine& line) override;

 private:
  bool firstPiece_ = true;
  std::uint64_t dataRecords_ = 0;
  SrecRecord record_;
};

}  // namespace rompush
