#include "image/srecord_reader.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "image/intel_hex_reader.h"
#include "image/data_runs.h"
#include "image/hex_line_reader.h"
#include "image/srecord_record.h"

namespace rompush {
namespace {

void StoreLines(int& lineCount, long long lines) {
  lineCount = lines > INT_MAX ? INT_MAX : static_cast<int>(lines);
}

// Reads the records up to the first end record (or the end of the file) and
// hands each run of data bytes with consecutive addresses to
// place(address, bytes, count). A record whose addresses pass 0xFFFFFFFF
// arrives as two runs, the second from address 0.
template <typename Place>
int ReadRecords(const std::string& fileName, long long& lines, Place&& place) {
  HexLineReader reader;
  if (!reader.Open(fileName)) {
    return kSRecordCannotOpen;
  }
  SrecRecord record;
  std::uint64_t dataRecords = 0;
  std::string_view piece;
  while (reader.NextPiece(piece)) {
    ++lines;
    const int code = CheckSRecord(piece, record);
    if (code != kSRecordOk) {
      return code;
    }
    switch (record.Kind) {
      case SrecKind::Blank:
      case SrecKind::Header:
        break;
      case SrecKind::End:
        return kSRecordOk;
      case SrecKind::Count:
        if (record.Value != dataRecords) {
          return kSRecordInvalidCount;
        }
        break;
      case SrecKind::Data: {
        ++dataRecords;
        if (record.Count == 0) {
          break;
        }
        const std::uint32_t beforeWrap = 0u - record.Address;  // 0 means all
        if (beforeWrap != 0 && beforeWrap < record.Count) {
          place(record.Address, record.Data, beforeWrap);
          place(0u, record.Data + beforeWrap, record.Count - beforeWrap);
        } else {
          place(record.Address, record.Data, record.Count);
        }
        break;
      }
    }
  }
  // A read that fails is not the end of the file: the image would be cut.
  return reader.ReadFailed() ? kSRecordCannotOpen : kSRecordOk;
}

// The image length is a signed 32-bit count: a span of 2^31 bytes or more is
// refused before any memory is asked for.
constexpr std::uint64_t kMaxLength = INT32_MAX;

std::uint64_t SpanLength(const SrecSpan& span) { return std::uint64_t{span.Max} - span.Min + 1; }

void FillWith0xFF(SparseImageBuffer& image) {
  unsigned char fill[64 * 1024];
  std::memset(fill, 0xFF, sizeof fill);
  const std::int32_t length = image.Length();
  for (std::int32_t k = 0; k < length;) {
    const std::int32_t chunk =
        length - k < static_cast<std::int32_t>(sizeof fill) ? length - k : sizeof fill;
    image.Write(k, fill, static_cast<std::size_t>(chunk));
    k += chunk;
  }
}

}  // namespace

int AnalyzeSRecordFile(const std::string& fileName, SrecSpan& span, int& lineCount) {
  span = SrecSpan{};
  long long lines = 0;
  const int code = ReadRecords(fileName, lines,
                               [&](std::uint32_t first, const unsigned char*, std::uint32_t count) {
                                 const std::uint32_t last = first + (count - 1);
                                 if (!span.DataFound) {
                                   span = {first, last, true};
                                   return;
                                 }
                                 if (first < span.Min) {
                                   span.Min = first;
                                 }
                                 if (last > span.Max) {
                                   span.Max = last;
                                 }
                               });
  StoreLines(lineCount, lines);
  if (code != kSRecordOk) {
    return code;
  }
  if (!span.DataFound) {
    return kSRecordNoData;
  }
  return SpanLength(span) > kMaxLength ? kSRecordBufferTooLarge : kSRecordOk;
}

int ExtractSRecordFile(SparseImageBuffer& image, const std::string& fileName, const SrecSpan& span,
                       int& lineCount, std::vector<DataRun>* runs) {
  (void)image.SetLength(0);
  StoreLines(lineCount, 0);
  if (!span.DataFound || span.Max < span.Min) {
    return kSRecordNoData;
  }
  const std::uint64_t length = SpanLength(span);
  if (length > kMaxLength || !image.SetLength(static_cast<std::int32_t>(length))) {
    return kSRecordBufferTooLarge;
  }
  FillWith0xFF(image);
  long long lines = 0;
  const int code = ReadRecords(
      fileName, lines, [&](std::uint32_t first, const unsigned char* bytes, std::uint32_t count) {
        // Only the span found by the analysis is kept (the file may have
        // changed in between).
        const std::uint32_t last = first + (count - 1);
        if (last < span.Min || first > span.Max) {
          return;
        }
        const std::uint32_t from = first < span.Min ? span.Min : first;
        const std::uint32_t to = last > span.Max ? span.Max : last;
        image.Write(static_cast<std::int32_t>(from - span.Min), bytes + (from - first),
                    std::size_t{to - from} + 1);
        if (runs != nullptr) {
          AddDataRun(*runs, from, to - from + 1);
        }
      });
  StoreLines(lineCount, lines);
  return code;
}

std::string SRecordErrorText(int code) {
  // The reader shares the Intel HEX reader's codes and texts; it adds one.
  if (code == kSRecordInvalidCount) {
    return "Invalid record count!";
  }
  if (code < 0 || code > IntelHexReader::kBufferTooLarge) {
    return "Error-Code not supported!";
  }
  return IntelHexReader().GetErrorText(code, false);
}

}  // namespace rompush
