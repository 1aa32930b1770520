#include "image/image_formats.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/file_open.h"
#include "base/text.h"

namespace rompush {
namespace {

constexpr std::string_view kBinaryExtensions[] = {".bin"};
constexpr std::string_view kElfExtensions[] = {".elf"};
constexpr std::string_view kSRecordExtensions[] = {".s19", ".s28", ".s37", ".srec", ".mot", ".sx"};

constexpr std::array kFormats = {
    ImageFormat{"Intel HEX", &LoadIntelHexFile, false, "record types 00 to 05", {},
                FileContent::None, ""},
    ImageFormat{"binary", &LoadBinaryFile, true, "raw binary", kBinaryExtensions,
                FileContent::None, ""},
    ImageFormat{"ELF", &LoadElfFile, false, "each allocated section at its load address",
                kElfExtensions, FileContent::ElfMagic, "begins with the ELF magic"},
    ImageFormat{"Motorola S-record", &LoadSRecordFile, false, "S1/S2/S3 data", kSRecordExtensions,
                FileContent::SRecordLine, "first non-blank line begins with S and a digit"},
};
constexpr const ImageFormat& kDefault = kFormats.front();

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Looks at the first bytes of a regular file (anything else is not opened):
// the ELF magic, or a first non-blank line that begins with 'S' and a digit.
// A UTF-8 byte-order mark at the start, and blank lines, are looked past up
// to a bound.
FileContent ContentOf(const std::string& fileName) {
  FileKind kind = FileKind::Missing;
  const int fd = OpenRegularFileForReading(fileName, kind);
  if (fd < 0) {
    return FileContent::None;
  }
  constexpr std::int64_t kLookAtMost = 64 * 1024;
  unsigned char buffer[4096];
  std::int64_t offset = 0;
  FileContent content = FileContent::None;
  bool lineStart = true;  // blanks before the first character count against it
  for (bool done = false; !done && offset < kLookAtMost;) {
    const std::int64_t got = ReadFileAt(fd, buffer, sizeof buffer, offset);
    if (got <= 0) {
      break;
    }
    const auto count = static_cast<std::size_t>(got);
    if (offset == 0 && count >= 4 && buffer[0] == 0x7F && buffer[1] == 'E' && buffer[2] == 'L' &&
        buffer[3] == 'F') {
      content = FileContent::ElfMagic;
      break;
    }
    std::size_t i = 0;
    if (offset == 0 && StartsWithUtf8ByteOrderMark(std::string_view(
                           reinterpret_cast<const char*>(buffer), count))) {
      i = kUtf8ByteOrderMark.size();
    }
    for (; i < count && IsBlank(buffer[i]); ++i) {
      lineStart = buffer[i] == '\n';
    }
    if (i < count) {
      // The digit may be the first byte of the next read.
      unsigned char next = 0;
      if (i + 1 < count) {
        next = buffer[i + 1];
      } else if (ReadFileAt(fd, &next, 1, offset + got) != 1) {
        next = 0;
      }
      if (lineStart && buffer[i] == 'S' && next >= '0' && next <= '9') {
        content = FileContent::SRecordLine;
      }
      done = true;
    }
    offset += got;
  }
  CloseFileDescriptor(fd);
  return content;
}

}  // namespace

std::span<const ImageFormat> ImageFormats() { return kFormats; }

const ImageFormat& ImageFormatFor(std::string_view fileName) {
  // A name used as typed with blanks after it still has its format.
  const std::string extension = FileExtensionLower(TrimmedView(fileName));
  for (const ImageFormat& format : kFormats) {
    if (std::find(format.Extensions.begin(), format.Extensions.end(), extension) !=
        format.Extensions.end()) {
      return format;
    }
  }
  return kDefault;
}

const ImageFormat& ImageFormatForFile(const std::string& fileName) {
  const ImageFormat& byName = ImageFormatFor(fileName);
  if (&byName != &kDefault) {
    return byName;
  }
  const FileContent content = ContentOf(fileName);
  for (const ImageFormat& format : kFormats) {
    if (content != FileContent::None && format.Content == content) {
      return format;
    }
  }
  return byName;
}

}  // namespace rompush
