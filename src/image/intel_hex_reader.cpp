#include "image/intel_hex_reader.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "image/data_runs.h"
#include "image/hex_line_reader.h"
#include "image/hex_record.h"

namespace rompush {
namespace {

const char* const kErrorTexts[] = {
    "No error!",
    "Invalid handle!",
    "Can't open file!",
    "Invalid character at start of line!",
    "Invalid count of databytes!",
    "Invalid databyte!",
    "Invalid checksum!",
    "Invalid record type!",
    "Unknown record type!",
    "Invalid address!",
    "Invalid address offset!",
    "Invalid address range!",
    "No data found in address range!",
    "Error while read/write array with parameters!",
    "Error while writing to intel-hex file!",
    "Binary file to large!",
    "Binary buffer (dynamic array) to large!",
};

void StoreLines(int* lineCount, long long lines) {
  if (lineCount != nullptr) {
    *lineCount = lines > INT_MAX ? INT_MAX : static_cast<int>(lines);
  }
}

// Reads the records of a file and hands each run of data bytes with
// consecutive addresses to place(address, bytes, count). A record whose
// addresses wrap past 0xFFFFFFFF arrives as two runs.
template <typename Place>
int ReadRecords(const std::string& fileName, int unknownTypeCode, long long& lines, Place&& place) {
  HexLineReader reader;
  if (!reader.Open(fileName)) {
    return IntelHexReader::kCannotOpen;
  }
  HexRecord record;
  std::uint32_t base = 0;
  std::string_view piece;
  while (reader.NextPiece(piece)) {
    ++lines;
    const int code = CheckHexRecord(piece, unknownTypeCode, record);
    if (code != 0) {
      return code;
    }
    switch (record.Kind) {
      case HexLine::Empty:
      case HexLine::Start:
        break;
      case HexLine::End:
        return IntelHexReader::kNoError;
      case HexLine::Segment:
        base = record.Value << 4;
        break;
      case HexLine::Linear:
        base = record.Value << 16;
        break;
      case HexLine::Data: {
        if (record.Count == 0) {
          break;
        }
        // The offset and the byte index add up without a 64 KB wrap.
        const std::uint32_t first = base + record.Offset;
        const std::uint32_t beforeWrap = 0u - first;  // bytes up to 2^32; 0 means all
        if (beforeWrap != 0 && beforeWrap < record.Count) {
          place(first, record.Data, beforeWrap);
          place(0u, record.Data + beforeWrap, record.Count - beforeWrap);
        } else {
          place(first, record.Data, record.Count);
        }
        break;
      }
    }
  }
  // A read that fails is not the end of the file: the image would be cut.
  return reader.ReadFailed() ? IntelHexReader::kCannotOpen : IntelHexReader::kNoError;
}

// Offers the run of count bytes at addresses first..first+count-1 (no wrap)
// to the span lower..upper: updates found, copies into data, or into the
// image (byte 0 standing for lower), when given, and adds the part inside
// the span to runs when given.
inline void PlaceInSpan(std::uint32_t first, const unsigned char* bytes, std::uint32_t count,
                        std::uint32_t lower, std::uint32_t upper, FoundRange& found,
                        unsigned char* data, SparseImageBuffer* image = nullptr,
                        std::vector<DataRun>* runs = nullptr) {
  const std::uint32_t last = first + (count - 1);
  if (last < lower || first > upper) {
    return;
  }
  const std::uint32_t from = first < lower ? lower : first;
  const std::uint32_t to = last > upper ? upper : last;
  if (!found.DataFound) {
    found.Min = from;
    found.Max = to;
    found.DataFound = true;
  } else {
    if (from < found.Min) {
      found.Min = from;
    }
    if (to > found.Max) {
      found.Max = to;
    }
  }
  if (data != nullptr) {
    std::memcpy(data + (from - lower), bytes + (from - first), std::size_t{to - from} + 1);
  }
  if (image != nullptr) {
    image->Write(static_cast<std::int32_t>(from - lower), bytes + (from - first),
                 std::size_t{to - from} + 1);
  }
  if (runs != nullptr) {
    AddDataRun(*runs, from, to - from + 1);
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
  long long lines = 0;
  const int code =
      ReadRecords(fileName, kInvalidRecordType, lines,
                  [&](std::uint32_t first, const unsigned char* bytes, std::uint32_t count) {
                    for (std::uint16_t r = 0; r < rangeCount; ++r) {
                      AddressRange& range = ranges[r];
                      PlaceInSpan(first, bytes, count, range.LowerLimit, range.UpperLimit,
                                  range.Found, range.Data);
                    }
                  });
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
  if (found.Max < found.Min) {
    return kNoDataInRange;
  }
  if (!found.DataFound) {
    return kInvalidAddressRange;
  }
  // The image length is a signed 32-bit count: a span of 2^31 bytes or more
  // (all 2^32 addresses among them) cannot be held, and is refused before
  // any memory is asked for.
  const std::uint64_t span = std::uint64_t{found.Max} - found.Min + 1;
  if (span > static_cast<std::uint64_t>(INT32_MAX) ||
      !image.SetLength(static_cast<std::int32_t>(span))) {
    return kBufferTooLarge;
  }
  // The gaps read as 0xFF without being stored: memory follows the records.
  FoundRange seen;
  long long lines = 0;
  const int code =
      ReadRecords(fileName, kUnknownRecordType, lines,
                  [&](std::uint32_t first, const unsigned char* bytes, std::uint32_t count) {
                    PlaceInSpan(first, bytes, count, found.Min, found.Max, seen, nullptr, &image,
                                runs);
                  });
  StoreLines(lineCount, lines);
  return code;
}

std::string IntelHexReader::GetErrorText(int code, bool withCode) const {
  const unsigned value = static_cast<unsigned>(code);
  char prefix[32];
  if (value > kBufferTooLarge) {
    std::snprintf(prefix, sizeof prefix, "0x%04X", value);
    return std::string(prefix) + " - Error-Code not supported!";
  }
  if (!withCode) {
    return kErrorTexts[value];
  }
  std::snprintf(prefix, sizeof prefix, "0x%04X - ", value);
  return std::string(prefix) + kErrorTexts[value];
}

}  // namespace rompush
