#include "image/record_file.h"

#include <climits>

#include "base/stop_request.h"
#include "image/data_runs.h"
#include "image/text_line_reader.h"

namespace rompush {
bool ClampRun(std::uint32_t first, std::uint32_t count, std::uint32_t lower, std::uint32_t upper,
              std::uint32_t& from, std::uint32_t& to) {
  const std::uint32_t last = first + (count - 1);
  if (last < lower || first > upper) {
    return false;
  }
  from = first < lower ? lower : first;
  to = last > upper ? upper : last;
  return true;
}

void ExtendFoundRange(FoundRange& found, std::uint32_t from, std::uint32_t to) {
  if (!found.DataFound) {
    found = {from, to, true};
    return;
  }
  if (from < found.Min) {
    found.Min = from;
  }
  if (to > found.Max) {
    found.Max = to;
  }
}

ImageError ReadRecordFile(const std::string& fileName, RecordDecoder& decoder,
                          const DataPlacer& place, int& lines) {
  long long count = 0;
  const auto finish = [&lines, &count](ImageError code) {
    lines = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    return code;
  };
  TextLineReader reader;
  if (!reader.Open(fileName)) {
    return finish(kCannotOpen);
  }
  DecodedLine line;
  std::string_view piece;
  while (reader.NextPiece(piece)) {
    if (StopRequested() != 0) {
      return finish(kLoadStopped);  // Ctrl-C ends a long load at once
    }
    ++count;
    line.What = DecodedLine::Kind::Skip;
    const ImageError code = decoder.Decode(piece, line);
    if (code != kNoError) {
      return finish(code);
    }
    if (line.What == DecodedLine::Kind::End) {
      return finish(kNoError);
    }
    if (line.What != DecodedLine::Kind::Data || line.Count == 0) {
      continue;
    }
    const std::uint32_t beforeWrap = 0u - line.Address;  // bytes up to 2^32; 0 means all
    if (beforeWrap != 0 && beforeWrap < line.Count) {
      place(line.Address, line.Bytes, beforeWrap);
      place(0u, line.Bytes + beforeWrap, line.Count - beforeWrap);
    } else {
      place(line.Address, line.Bytes, line.Count);
    }
  }
  // A read that fails is not the end of the file: the image would be cut.
  return finish(reader.ReadFailed() ? kCannotOpen : kNoError);
}

ImageError FindDataSpan(const std::string& fileName, RecordDecoder& decoder, FoundRange& found,
                        int& lines) {
  found = FoundRange{};
  return ReadRecordFile(
      fileName, decoder,
      [&found](std::uint32_t first, const unsigned char*, std::uint32_t count) {
        ExtendFoundRange(found, first, first + (count - 1));
      },
      lines);
}

ImageError ExtractDataSpan(SparseImageBuffer& image, const std::string& fileName,
                           RecordDecoder& decoder, const FoundRange& found, int& lines,
                           std::vector<DataRun>* runs) {
  lines = 0;
  // The image length is a signed 32-bit count: a span of 2^31 bytes or more
  // (all 2^32 addresses among them) cannot be held, and is refused before
  // any memory is asked for.
  const std::uint64_t span = std::uint64_t{found.Max} - found.Min + 1;
  if (span > static_cast<std::uint64_t>(INT32_MAX) ||
      !image.SetLength(static_cast<std::int32_t>(span))) {
    (void)image.SetLength(0);
    return kBufferTooLarge;
  }
  // Only the span found by the first pass is kept (the file may have changed
  // in between).
  return ReadRecordFile(
      fileName, decoder,
      [&](std::uint32_t first, const unsigned char* bytes, std::uint32_t count) {
        std::uint32_t from = 0;
        std::uint32_t to = 0;
        if (!ClampRun(first, count, found.Min, found.Max, from, to)) {
          return;
        }
        image.Write(static_cast<std::int32_t>(from - found.Min), bytes + (from - first),
                    std::size_t{to - from} + 1);
        if (runs != nullptr) {
          AddDataRun(*runs, from, to - from + 1);
        }
      },
      lines);
}

}  // namespace rompush
