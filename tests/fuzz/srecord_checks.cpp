// The checks of the S-record fuzz target: the reader against a plain model
// of the format (record by record, then the image byte by byte); the
// regression test replays kept inputs through them.
#include "fuzz/srecord_checks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_buffer.h"
#include "image/srecord_reader.h"
#include "support/text_mode_model.h"

namespace rompush::test {
namespace {

constexpr std::uint64_t kMaxImage = 1 << 20;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "srecord_fuzz: %s\n", what);
    std::abort();
  }
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Gives the value of two hex digits, "7F" as 127, or -1 if either is no digit. The caller must
// make sure that at + 1 is inside the line.
int ByteAt(const std::string& line, std::size_t at) {
  const int high = DigitValue(line[at]);
  const int low = DigitValue(line[at + 1]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The whole file as the format describes it: the code and line of the first
// fault, and the bytes of every data record by address, the last one kept.
struct Model {
  int Code = kNoError;
  int Lines = 0;
  // The map is sorted by address, so its first and last keys are the bounds of the image, and an
  // address without an entry is a gap.
  std::map<std::uint32_t, unsigned char> Bytes;
};

// Walks the file line by line and stops at the first fault, with Lines already counting the faulty
// line. Whether there is any data, and whether its span fits, is judged only after the last record
// read.
Model ModelOf(std::string_view content) {
  Model model;
  unsigned long long dataRecords = 0;
  for (std::string line : TextModePieces(content)) {
    ++model.Lines;
    // A UTF-8 byte-order mark before the first record is looked past.
    if (model.Lines == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    while (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are counted but otherwise ignored. Past this point the line has at least one
    // character, so line[0] can be read.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    int code = kNoError;
    const std::string types = "0123456789";
    // Address length by type digit; the 0 for type 4 marks it as not allowed.
    const int addressBytes[] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    const std::size_t typeAt = line.size() < 2 ? std::string::npos : types.find(line[1]);
    const int type = typeAt == std::string::npos ? -1 : static_cast<int>(typeAt);
    // A line too short for the count field and a count with a bad digit both give -1. The count
    // covers address, data and checksum, so a valid line has 4 + 2 * count characters:
    // "S9030000FC" has count 3 and 10 characters.
    const int count = line.size() < 4 ? -1 : ByteAt(line, 2);
    std::vector<int> bytes;
    // The order of these checks decides which code a line with several faults gets.
    if (line[0] != 'S') {
      code = kInvalidStart;
    } else if (type < 0 || addressBytes[type] == 0) {
      code = kInvalidRecordType;
    } else if (count < 0 || line.size() != 4 + 2 * static_cast<std::size_t>(count) ||
               count < addressBytes[type] + 1) {
      code = kInvalidByteCount;
    } else {
      unsigned sum = static_cast<unsigned>(count);
      for (int i = 0; i < count && code == kNoError; ++i) {
        const int b = ByteAt(line, 4 + 2 * static_cast<std::size_t>(i));
        if (b < 0) code = kInvalidDataByte;
        bytes.push_back(b);
        sum += static_cast<unsigned>(b);
      }
      // The sum includes the checksum byte, which makes the low byte 255 in a good record: for
      // "S9030000FC" it is 3 + 0 + 0 + 0xFC = 255.
      if (code == kNoError && sum % 256 != 255) code = kInvalidChecksum;
    }
    if (code != kNoError) {
      model.Code = code;
      return model;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < addressBytes[type]; ++i)
      value = value * 256 + static_cast<unsigned>(bytes[i]);
    // An end record stops the reading, so later lines are neither checked nor counted.
    if (type >= 7) break;
    if (type == 5 || type == 6) {
      // A count record is compared with the data records seen so far, not with the total of the
      // file.
      if (value != dataRecords) {
        model.Code = kInvalidRecordCount;
        return model;
      }
    } else if (type >= 1) {
      ++dataRecords;
      // Stops at count - 1 to leave out the checksum. The address is computed in 32 bits, so data
      // running past 0xFFFFFFFF continues at 0.
      for (int i = addressBytes[type]; i < count - 1; ++i) {
        model.Bytes[value + static_cast<std::uint32_t>(i - addressBytes[type])] =
            static_cast<unsigned char>(bytes[i]);
      }
    }
  }
  if (model.Bytes.empty()) {
    model.Code = kNoDataInRange;
  } else if (std::uint64_t{model.Bytes.rbegin()->first} - model.Bytes.begin()->first + 1 >
             static_cast<std::uint64_t>(INT32_MAX)) {
    // The image length is a signed 32-bit number: bytes at 0 and 0x7FFFFFFF span 0x80000000, one
    // more than it can hold.
    model.Code = kBufferTooLarge;
  }
  return model;
}

// The file is created once and reused, so WriteContent has to empty it before each input.
const std::string& ContentPath(int& fd) {
  static int memFd = memfd_create("srecord_fuzz", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(memFd);
  fd = memFd;
  return path;
}

void WriteContent(int fd, std::string_view content) {
  Check(ftruncate(fd, 0) == 0, "ftruncate");
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n =
        pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    Check(n > 0, "pwrite");
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int CheckSRecordInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  int fd = -1;
  const std::string& path = ContentPath(fd);
  Check(fd >= 0, "memfd_create");
  WriteContent(fd, content);

  const Model model = ModelOf(content);
  FoundRange span;
  int lines = -1;
  const int code = AnalyzeSRecordFile(path, span, lines);
  Check(code == model.Code, "analysis code differs from the model");
  // Compared before the early return, so the line reported for a fault is checked too.
  Check(lines == model.Lines, "analysis line count differs from the model");
  Check(ImageErrorText(code) != nullptr, "error text");
  if (code != kNoError) {
    return 0;
  }
  // The codes agree and show no error, so the model has at least one byte and begin and rbegin can
  // be used.
  Check(span.DataFound && span.Min == model.Bytes.begin()->first &&
            span.Max == model.Bytes.rbegin()->first,
        "span differs from the model");
  if (std::uint64_t{span.Max} - span.Min + 1 > kMaxImage) {
    return 0;
  }
  SparseImageBuffer image;
  int extractLines = -1;
  Check(ExtractSRecordFile(image, path, span, extractLines) == kNoError,
        "extraction fails after a clean analysis");
  Check(extractLines == lines, "passes read different line counts");
  Check(static_cast<std::uint64_t>(image.Length()) == std::uint64_t{span.Max} - span.Min + 1,
        "image length");
  // Walks the sorted model along with the image. With bytes at 0x10 and 0x12 only, image byte 1
  // has no entry and must be 0xFF, and next waits until address 0x12 is reached.
  auto next = model.Bytes.begin();
  for (std::int32_t k = 0; k < image.Length(); ++k) {
    const std::uint32_t address = span.Min + static_cast<std::uint32_t>(k);
    unsigned char expected = 0xFF;
    if (next != model.Bytes.end() && next->first == address) {
      expected = next->second;
      ++next;
    }
    Check(image[k] == expected, "image differs from the model");
  }
  return 0;
}

}  // namespace rompush::test
