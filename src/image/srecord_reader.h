// Reader of Motorola S-record images. Two passes over the same file, as for
// Intel HEX: AnalyzeSRecordFile checks every record and finds the lowest and
// highest data address; ExtractSRecordFile sizes the image to that span, fills
// it with 0xFF and places the data (a later record overwrites an earlier one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "image/image_loaders.h"

namespace rompush {

// Error codes; the numbers of the texts that the Intel HEX reader shares.
enum SrecError : int {
  kSRecordOk = 0,
  kSRecordCannotOpen = 2,
  kSRecordInvalidStart = 3,
  kSRecordInvalidByteCount = 4,
  kSRecordInvalidDataByte = 5,
  kSRecordInvalidChecksum = 6,
  kSRecordInvalidType = 7,
  kSRecordNoData = 12,
  kSRecordBufferTooLarge = 16,
  kSRecordInvalidCount = 17,
};

struct SrecSpan {
  std::uint32_t Min = 0;
  std::uint32_t Max = 0;
  bool DataFound = false;
};

// lineCount receives the number of lines read (the failing one included).
// ExtractSRecordFile adds the data it places to runs when given (in file
// order; see image/data_runs.h for FinishDataRuns).
int AnalyzeSRecordFile(const std::string& fileName, SrecSpan& span, int& lineCount);
int ExtractSRecordFile(SparseImageBuffer& image, const std::string& fileName, const SrecSpan& span,
                       int& lineCount, std::vector<DataRun>* runs = nullptr);

std::string SRecordErrorText(int code);

}  // namespace rompush
