#include "image/image_completeness.h"

#include <string_view>
#include <vector>

#include "image/elf_reader.h"
#include "image/image_file.h"
#include "image/image_formats.h"

namespace rompush {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// An end record: ":LLAAAA01" or "S7", "S8", "S9" at the start of a line
// (blanks before it allowed).
bool IsEndRecord(std::string_view line, bool intelHex) {
  std::size_t at = 0;
  while (at < line.size() && IsBlank(line[at])) {
    ++at;
  }
  line.remove_prefix(at);
  if (intelHex) {
    return line.size() >= 9 && line[0] == ':' && line[7] == '0' && line[8] == '1';
  }
  return line.size() >= 2 && (line[0] == 'S' || line[0] == 's') &&
         (line[1] == '7' || line[1] == '8' || line[1] == '9');
}

bool HasEndRecord(const std::string& fileName, bool intelHex) {
  const ImageFile file(fileName);
  if (!file.IsOpen()) {
    return true;  // nothing to wait for: the loader says why it cannot be read
  }
  std::vector<unsigned char> piece(64 * 1024);
  std::string line;
  for (std::uint64_t offset = 0; offset < static_cast<std::uint64_t>(file.Size());) {
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(piece.size(), static_cast<std::uint64_t>(file.Size()) - offset));
    if (!file.ReadAt(offset, piece.data(), count)) {
      return true;
    }
    for (std::size_t k = 0; k < count; ++k) {
      const char c = static_cast<char>(piece[k]);
      if (c == '\n') {
        if (IsEndRecord(line, intelHex)) {
          return true;
        }
        line.clear();
      } else if (line.size() < 16) {
        line += c;  // the start of a line tells it
      }
    }
    offset += count;
  }
  return IsEndRecord(line, intelHex);
}

bool IsTruncatedElf(const std::string& fileName) {
  const ElfFileSource file(fileName);
  if (!file.IsOpen()) {
    return false;
  }
  std::vector<ElfPiece> pieces;
  switch (ReadElfImage(file, pieces)) {
    case kElfTruncatedHeader:
    case kElfBadProgramHeaderTable:
    case kElfSegmentOutsideFile:
    case kElfBadSectionHeaderTable:
    case kElfSectionOutsideFile:
      return true;
    default:
      return false;
  }
}

}  // namespace

ImageEnd ImageEndOf(const std::string& fileName) {
  const std::string_view format = ImageFormatForFile(fileName).Name;
  if (format == "ELF") {
    return IsTruncatedElf(fileName) ? ImageEnd::Truncated : ImageEnd::Whole;
  }
  if (format == "Intel HEX" || format == "Motorola S-record") {
    return HasEndRecord(fileName, format == "Intel HEX") ? ImageEnd::Whole : ImageEnd::NoEndRecord;
  }
  return ImageEnd::Whole;
}

}  // namespace rompush
