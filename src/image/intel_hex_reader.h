// Reader of Intel HEX memory images (8-bit, segmented and linear address
// records). Two passes over the same file: AnalyzeFile checks every record
// and finds the data in a table of address ranges; ExtractRange copies the
// data of one found range into the image buffer, 0xFF in the gaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "image/image_loaders.h"

namespace rompush {

struct FoundRange {
  std::uint32_t Min = 0;
  std::uint32_t Max = 0;
  bool DataFound = false;
};

struct AddressRange {
  std::uint32_t LowerLimit = 0;
  std::uint32_t UpperLimit = 0;
  FoundRange Found;
  // Optional, not owned: UpperLimit - LowerLimit + 1 bytes; byte k stands for
  // address LowerLimit + k.
  unsigned char* Data = nullptr;
};

class IntelHexReader {
 public:
  // Error codes; GetErrorText gives their texts.
  enum : int {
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
  };

  // Reads and checks the whole file and fills the Found part (and Data) of
  // each of rangeCount ranges. lineCount, when given, receives the number of
  // lines read.
  int AnalyzeFile(const std::string& fileName, AddressRange* ranges, std::uint16_t rangeCount,
                  int* lineCount = nullptr) const;

  // Sizes image to found.Max - found.Min + 1 bytes of 0xFF and copies the
  // file's bytes of that span into it (memory for the pages written only).
  // runs, when given, receives the runs of data of the span (first address,
  // length) in file order, each record extending the previous run where it
  // follows it.
  int ExtractRange(SparseImageBuffer& image, const std::string& fileName, const FoundRange& found,
                   int* lineCount = nullptr, std::vector<DataRun>* runs = nullptr) const;

  std::string GetErrorText(int code, bool withCode) const;
};

}  // namespace rompush
