/*
 * Runs the shared two-pass record reader with an S-record decoder and adds the checks on the span
 * that the first pass hands to the second.
 */
#include "image/srecord_reader.h"

#include <cstdint>

#include "image/srecord_record.h"

namespace rompush {

ImageError AnalyzeSRecordFile(const std::string& fileName, FoundRange& span, int& lineCount) {
  SrecDecoder decoder;
  const ImageError code = FindDataSpan(fileName, decoder, span, lineCount);
  if (code != kNoError) {
    return code;
  }
  if (!span.DataFound) {
    return kNoDataInRange;
  }
  // The image length is a signed 32-bit count.
  return std::uint64_t{span.Max} - span.Min + 1 > static_cast<std::uint64_t>(INT32_MAX)
             ? kBufferTooLarge
             : kNoError;
}

ImageError ExtractSRecordFile(SparseImageBuffer& image, const std::string& fileName,
                              const FoundRange& span, int& lineCount,
                              std::vector<DataRun>* runs) {
  (void)image.SetLength(0);
  lineCount = 0;
  if (!span.DataFound || span.Max < span.Min) {
    return kNoDataInRange;
  }
  // Each pass needs its own decoder: with a data record count carried over from the first pass, an
  // S5 or S6 record would no longer match.
  SrecDecoder decoder;
  return ExtractDataSpan(image, fileName, decoder, span, lineCount, runs);
}

}  // namespace rompush
