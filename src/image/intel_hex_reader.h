// Reader of Intel HEX memory images (8-bit, segmented and linear address
// records). Two passes over the same file: AnalyzeFile checks every record
// and finds the data in a table of address ranges; ExtractRange copies the
// data of one found range into the image buffer, the gaps reading as 0xFF.
// Both are the passes of image/record_file.h with the Intel HEX decoder.
// The loader (text_image_loaders) analyses one range of all addresses
// without Data; the range table, Data and GetErrorText are the reader's
// interface for any other caller, held by its tests and fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "image/image_error.h"
#include "image/image_loaders.h"
#include "image/record_file.h"

namespace rompush {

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
  // The error codes (0 to 16) are those of image/image_error.h.
  using enum ImageError;

  // Reads and checks the whole file and fills the Found part (and Data) of
  // each of rangeCount ranges. lineCount, when given, receives the number of
  // lines read.
  int AnalyzeFile(const std::string& fileName, AddressRange* ranges, std::uint16_t rangeCount,
                  int* lineCount = nullptr) const;

  // Sizes image to found.Max - found.Min + 1 bytes and copies the file's
  // bytes of that span into it; the rest reads as 0xFF (memory for the bytes
  // written only). runs, when given, receives the runs of data of the span
  // (first address, length) in file order, each record extending the
  // previous run where it follows it.
  int ExtractRange(SparseImageBuffer& image, const std::string& fileName, const FoundRange& found,
                   int* lineCount = nullptr, std::vector<DataRun>* runs = nullptr) const;

  // The text of a code 0 to 16, with "0x0006 - " in front when withCode;
  // "0x0011 - Error-Code not supported!" for any other code.
  std::string GetErrorText(int code, bool withCode) const;
};

}  // namespace rompush
