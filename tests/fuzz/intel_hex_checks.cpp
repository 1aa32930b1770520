// The checks of the Intel HEX fuzz target; the regression test replays
// kept inputs through them.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/intel_hex_checks.h"
#include "image/intel_hex_reader.h"
#include "image/text_line_reader.h"
#include "image/intel_hex_record.h"
#include "support/text_mode_model.h"

namespace rompush::test {
namespace {

using rompush::IntelHexReader;
using rompush::HexRecord;
using rompush::AddressRange;

// Every check of a piece by the field reads alone, without the shortcut for
// well-formed lines: the start code, then the fields of the text up to any NUL.
int CheckByFieldsAlone(std::string_view piece, rompush::ImageError unknownTypeCode,
                       HexRecord& record) {
  // The emptiness test must come first, because piece[0] may not be read on an empty view. A bare
  // line feed counts as an empty line without error, while any other character than the colon is
  // an invalid start.
  if (piece.empty() || piece[0] == '\n' || piece[0] != ':') {
    record.Kind = rompush::HexLine::Empty;
    return piece.empty() || piece[0] == '\n' ? rompush::kNoError : rompush::kInvalidStart;
  }
  // Without a NUL, find returns npos and substr keeps the whole piece.
  return rompush::CheckHexRecordFields(piece.substr(0, piece.find('\0')), unknownTypeCode,
                                       record);
}

constexpr std::uint32_t kMaxDataBuffer = 4096;
constexpr std::uint64_t kMaxImage = 1 << 20;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "intel_hex_fuzz: %s\n", what);
    std::abort();
  }
}

// Reads four bytes with the lowest first: 78 56 34 12 gives 0x12345678. Each byte is widened
// before the shift, since a promoted int would overflow when a byte of 0x80 or more moves up by 24
// bits. The caller must have four bytes left.
std::uint32_t Read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// One memory file serves every input of the process, reached by path because the reader opens
// files by name. The statics are set up on the first call only; if creation failed, fd comes back
// as -1 and the caller must check it before use.
const std::string& ContentPath(int& fd) {
  static int memFd = memfd_create("intel_hex_fuzz", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(memFd);
  fd = memFd;
  return path;
}

void WriteContent(int fd, std::string_view content) {
  // Cutting the file to zero first removes the tail of a longer earlier input. The loop then
  // carries on after short writes, and pwrite takes its position from done, so the descriptor's
  // own file position does not matter.
  Check(ftruncate(fd, 0) == 0, "ftruncate");
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n =
        pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    Check(n > 0, "pwrite");
    done += static_cast<std::size_t>(n);
  }
}

// Compares just the fields that belong to the record's kind. The others may hold leftovers that
// differ between the two checks without being an error. Count is compared before memcmp uses it as
// the length.
bool SameRecord(const HexRecord& a, const HexRecord& b) {
  if (a.Kind != b.Kind) {
    return false;
  }
  switch (a.Kind) {
    case rompush::HexLine::Data:
      return a.Offset == b.Offset && a.Count == b.Count &&
             std::memcmp(a.Data, b.Data, a.Count) == 0;
    case rompush::HexLine::Segment:
    case rompush::HexLine::Linear:
    case rompush::HexLine::Start:
      return a.Value == b.Value;
    default:
      return true;
  }
}

// The reader hands out what the text-mode model does, and both record
// checks agree on every piece.
void CheckPieces(const std::string& path, std::string_view content) {
  const std::vector<std::string> expected = rompush::test::TextModePieces(content);
  rompush::TextLineReader reader;
  Check(reader.Open(path), "open");
  std::string_view piece;
  std::size_t index = 0;
  while (reader.NextPiece(piece)) {
    Check(index < expected.size() && piece == expected[index], "piece differs from model");
    ++index;
    // The caller chooses which code an unknown record type gets, so both choices are run on each
    // piece.
    for (const rompush::ImageError unknown : {rompush::kInvalidRecordType, rompush::kUnknownRecordType}) {
      HexRecord fast;
      HexRecord slow;
      const int fastCode = rompush::CheckHexRecord(piece, unknown, fast);
      const int slowCode = CheckByFieldsAlone(piece, unknown, slow);
      Check(fastCode == slowCode, "record codes differ");
      // After an error the record's content is not compared, only the code.
      Check(fastCode != 0 || SameRecord(fast, slow), "records differ");
    }
  }
  // The check in the loop catches surplus pieces; this one catches a reader that stops too early.
  Check(index == expected.size(), "piece count differs from model");
}

}  // namespace

int CheckIntelHexInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const std::size_t rangeCount = data[0] & 3;
  std::size_t used = 1;
  std::vector<AddressRange> ranges;
  std::vector<std::vector<unsigned char>> buffers;
  // The loop also ends when fewer than 9 bytes are left, so a short input gets fewer ranges than
  // its first byte asks for. The bytes not used up here become the file content.
  for (std::size_t r = 0; r < rangeCount && used + 9 <= size; ++r, used += 9) {
    AddressRange range;
    const std::uint32_t a = Read32(data + used);
    const std::uint32_t b = Read32(data + used + 4);
    const std::uint8_t shape = data[used + 8];
    switch (shape & 3) {
      case 0:
        range.LowerLimit = 0;
        range.UpperLimit = 0xFFFFFFFF;
        break;
      case 1:
        // Keeps the range near the bottom of the address space, at most up to 0xFFFF + 0xFFF =
        // 0x10FFE, where short files without address records can hit it.
        range.LowerLimit = a & 0xFFFF;
        range.UpperLimit = range.LowerLimit + (b & 0xFFF);
        break;
      case 2:
        // Both limits are taken as they come, so the upper one may lie below the lower one.
        range.LowerLimit = a;
        range.UpperLimit = b;
        break;
      default:
        range.LowerLimit = a;
        // The sum can wrap: a = 0xFFFFFFFF with b = 1 gives an upper limit of 0, again an inverted
        // range.
        range.UpperLimit = a + (b & 0xFFF);
        break;
    }
    // In 64 bits the full range has a span of 0x100000000 rather than 0. For an inverted range the
    // value is meaningless, which is why the condition below also compares the limits.
    const std::uint64_t span = std::uint64_t{range.UpperLimit} - range.LowerLimit + 1;
    if ((shape & 4) != 0 && range.UpperLimit >= range.LowerLimit && span <= kMaxDataBuffer) {
      // The filler is neither 0 nor 0xFF, so a gap that the analysis leaves unwritten fails the
      // comparison at the end. The pointer stays valid while buffers grows, because moving a
      // vector keeps its heap block.
      buffers.emplace_back(static_cast<std::size_t>(span), 0xA5);
      range.Data = buffers.back().data();
    }
    ranges.push_back(range);
  }
  const std::string_view content(reinterpret_cast<const char*>(data + used), size - used);

  int fd = -1;
  const std::string& path = ContentPath(fd);
  Check(fd >= 0, "memfd_create");
  WriteContent(fd, content);
  CheckPieces(path, content);

  const IntelHexReader intelHex;
  int lines = -1;
  const int code =
      intelHex.AnalyzeFile(path, ranges.data(), static_cast<std::uint16_t>(ranges.size()), &lines);
  Check(code != 9 && code != 10 && code != 1 && code <= 13, "unexpected analysis code");
  Check(lines >= 0, "line count");
  Check(!intelHex.GetErrorText(code, true).empty(), "error text");
  if (code != 0) {
    return 0;
  }
  for (const AddressRange& range : ranges) {
    const rompush::FoundRange& found = range.Found;
    if (!found.DataFound) {
      Check(found.Min == 0 && found.Max == 0, "empty range with bounds");
    } else {
      Check(
          range.LowerLimit <= found.Min && found.Min <= found.Max && found.Max <= range.UpperLimit,
          "found bounds outside range");
    }
    // A range without data has both bounds 0 and so a span of 1. It passes the size limit and
    // reaches the extraction, which must then report that there is nothing.
    const std::uint64_t span = std::uint64_t{found.Max} - found.Min + 1;
    if (span > kMaxImage) {
      continue;
    }
    rompush::SparseImageBuffer image;
    int extractLines = -1;
    const int extractCode = intelHex.ExtractRange(image, path, found, &extractLines);
    if (!found.DataFound) {
      Check(extractCode == 11 && image.Length() == 0 && extractLines == 0, "extract of nothing");
      continue;
    }
    Check(extractCode == 0, "extraction fails after a clean analysis");
    Check(extractLines == lines, "passes read different line counts");
    Check(static_cast<std::uint64_t>(image.Length()) == span, "image length");
    if (range.Data != nullptr) {
      for (std::int32_t k = 0; k < image.Length(); ++k) {
        // The image starts at found.Min but the data buffer at LowerLimit, so the index is shifted
        // by their difference: with LowerLimit 0x100 and Min 0x104, image byte 2 is data byte 6.
        // Addresses that no record wrote are 0xFF in the image and 0 in the buffer.
        const unsigned char fromData = range.Data[found.Min - range.LowerLimit + k];
        Check(image[k] == fromData || (image[k] == 0xFF && fromData == 0), "image and data differ");
      }
    }
  }
  return 0;
}

}  // namespace rompush::test
