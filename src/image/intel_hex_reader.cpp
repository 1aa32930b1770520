/*
 * Runs the Intel HEX decoder over a file twice, through the shared record-file passes. AnalyzeFile
 * notes, for each range in the caller's table, which addresses hold data; the Found result is what
 * ExtractRange needs for its copy into the image. Both return an ImageError code and store the
 * line count even on failure, and GetErrorText turns the code into words.
 */
#include "image/intel_hex_reader.h"

#include <cstdio>
#include <cstring>

#include "image/intel_hex_record.h"

namespace rompush {
namespace {

void StoreLines(int* lineCount, int lines) {
  if (lineCount != nullptr) {
    *lineCount = lines;
  }
}

}  // namespace

int IntelHexReader::AnalyzeFile(const std::string& fileName, AddressRange* ranges,
                                std::uint16_t rangeCount, int* lineCount) const {
  for (std::uint16_t r = 0; r < rangeCount; ++r) {
    AddressRange& range = ranges[r];
    if (range.UpperLimit < range.LowerLimit) {
      StoreLines(lineCount, 0);
      return kRangeTableError;
    }
    range.Found = FoundRange{};
    if (range.Data != nullptr) {
      // The count wraps to 0 for the range of all 2^32 addresses.
      const std::uint32_t size = range.UpperLimit - range.LowerLimit + 1;
      std::memset(range.Data, 0, size);
    }
  }
  // An unknown record type is reported as kInvalidRecordType in this pass and as
  // kUnknownRecordType in ExtractRange.
  IntelHexDecoder decoder(kInvalidRecordType);
  int lines = 0;
  const ImageError code = ReadRecordFile(
      fileName, decoder,
      [&](std::uint32_t first, const unsigned char* bytes, std::uint32_t count) {
        for (std::uint16_t r = 0; r < rangeCount; ++r) {
          AddressRange& range = ranges[r];
          std::uint32_t from = 0;
          std::uint32_t to = 0;
          if (!ClampRun(first, count, range.LowerLimit, range.UpperLimit, from, to)) {
            continue;
          }
          ExtendFoundRange(range.Found, from, to);
          if (range.Data != nullptr) {
            // Here from and to are inclusive. For 16 bytes at 0xF8 and a range 0x100 to 0x1FF,
            // they are 0x100 and 0x107: 8 bytes go from bytes + 8 to Data + 0.
            std::memcpy(range.Data + (from - range.LowerLimit), bytes + (from - first),
                        std::size_t{to - from} + 1);
          }
        }
      },
      lines);
  StoreLines(lineCount, lines);
  return code;
}

int IntelHexReader::ExtractRange(SparseImageBuffer& image, const std::string& fileName,
                                 const FoundRange& found, int* lineCount,
                                 std::vector<DataRun>* runs) const {
  (void)image.SetLength(0);
  if (runs != nullptr) {
    runs->clear();
  }
  StoreLines(lineCount, 0);
  // An early return from here on leaves no runs and a line count of 0.
  if (found.Max < found.Min) {
    return kNoDataInRange;
  }
  if (!found.DataFound) {
    return kInvalidAddressRange;
  }
  IntelHexDecoder decoder(kUnknownRecordType);
  int lines = 0;
  const ImageError code = ExtractDataSpan(image, fileName, decoder, found, lines, runs);
  StoreLines(lineCount, lines);
  return code;
}

std::string IntelHexReader::GetErrorText(int code, bool withCode) const {
  // As unsigned, a negative code becomes a large value and takes the not-supported path, so
  // ImageErrorText is asked only for 0 to 16 and cannot return nullptr.
  const unsigned value = static_cast<unsigned>(code);
  char prefix[32];
  if (value > kBufferTooLarge) {
    std::snprintf(prefix, sizeof prefix, "0x%04X", value);
    return std::string(prefix) + " - Error-Code not supported!";
  }
  if (!withCode) {
    return ImageErrorText(code);
  }
  std::snprintf(prefix, sizeof prefix, "0x%04X - ", value);
  return std::string(prefix) + ImageErrorText(code);
}

}  // namespace rompush
