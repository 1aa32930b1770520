// Reader of Motorola S-record images: the two passes of image/record_file.h
// with the S-record decoder. AnalyzeSRecordFile checks every record and finds
// the lowest and highest data address; ExtractSRecordFile writes the data of
// that span into the image (a later record overwrites an earlier one), the
// gaps reading as 0xFF. The error codes are those of image/image_error.h.
#pragma once

#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "image/image_error.h"
#include "image/image_loaders.h"
#include "image/record_file.h"

namespace rompush {

// lineCount receives the number of lines read (the failing one included).
// No data gives kNoDataInRange, a span of 2^31 bytes or more kBufferTooLarge.
ImageError AnalyzeSRecordFile(const std::string& fileName, FoundRange& span, int& lineCount);

// ExtractSRecordFile adds the data it places to runs when given (in file
// order; see image/data_runs.h for FinishDataRuns).
ImageError ExtractSRecordFile(SparseImageBuffer& image, const std::string& fileName,
                              const FoundRange& span, int& lineCount,
                              std::vector<DataRun>* runs = nullptr);

}  // namespace rompush
