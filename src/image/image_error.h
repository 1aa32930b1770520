// The error codes of the image readers, one vocabulary for every format:
// the codes and texts of the Intel HEX reader (0 to 16, texts as they have
// always been), the S-record count check (17) and the checks of an ELF
// file's headers (18 on). A file that cannot be read is kCannotOpen in every
// format, a span that cannot be held kBufferTooLarge, a load that a stop
// request ended kLoadStopped.
#pragma once

namespace rompush {

enum ImageError : int {
  kNoError = 0,
  kInvalidHandle = 1,
  kCannotOpen = 2,
  kInvalidStart = 3,
  kInvalidByteCount = 4,
  kInvalidDataByte = 5,
  kInvalidChecksum = 6,
  kInvalidRecordType = 7,
  kUnknownRecordType = 8,
  kInvalidAddress = 9,
  kInvalidAddressOffset = 10,
  kInvalidAddressRange = 11,
  kNoDataInRange = 12,
  kRangeTableError = 13,
  kWriteError = 14,
  kBinaryFileTooLarge = 15,
  kBufferTooLarge = 16,
  kInvalidRecordCount = 17,
  kNotElf = 18,
  kElfUnsupportedClass = 19,
  kElfUnsupportedByteOrder = 20,
  kElfTruncatedHeader = 21,
  kElfBadProgramHeaderTable = 22,  // entries too small, or the table outside the file
  kElfSegmentOutsideFile = 23,
  kElfSegmentBeyond4GiB = 24,
  kElfOverlappingSegments = 25,
  kElfNoLoadableData = 26,
  kElfBadSectionHeaderTable = 27,
  kElfSectionOutsideFile = 28,
  kElfSectionBeyond4GiB = 29,
  kElfOverlappingSections = 30,
  kElfSectionTableTooLarge = 31,  // more sections than any image has
  kElfTooManySegments = 32,       // more loaded segments than any image has
  kLoadStopped = 33,              // a stop was requested (Ctrl-C) while the file was read
};

// The code's text ("Invalid checksum!"), nullptr for a code outside the table.
const char* ImageErrorText(int code);

}  // namespace rompush
