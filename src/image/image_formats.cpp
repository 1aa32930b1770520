#include "image/image_formats.h"

#include <array>
#include <cstdio>
#include <memory>

#include "base/text.h"

namespace rompush {
namespace {

struct FormatRow {
  std::string_view Extension;  // lower case, with its dot
  ImageFormat Format;
};

constexpr ImageFormat kIntelHex = {"Intel HEX", &LoadIntelHexFile, false};

constexpr ImageFormat kElf = {"ELF", &LoadElfFile, false};
constexpr ImageFormat kSRecord = {"Motorola S-record", &LoadSRecordFile, false};

constexpr std::array<FormatRow, 8> kFormats = {{
    {".bin", {"binary", &LoadBinaryFile, true}},
    {".elf", kElf},
    {".s19", kSRecord},
    {".s28", kSRecord},
    {".s37", kSRecord},
    {".srec", kSRecord},
    {".mot", kSRecord},
    {".sx", kSRecord},
}};

bool BeginsWithElfMagic(const std::string& fileName) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  const std::unique_ptr<std::FILE, Closer> file(std::fopen(fileName.c_str(), "rb"));
  unsigned char magic[4] = {};
  return file && std::fread(magic, 1, sizeof magic, file.get()) == sizeof magic &&
         magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

}  // namespace

const ImageFormat& ImageFormatFor(std::string_view fileName) {
  // A name used as typed with blanks after it still has its format.
  const std::string extension = FileExtensionLower(TrimmedView(fileName));
  for (const FormatRow& row : kFormats) {
    if (row.Extension == extension) {
      return row.Format;
    }
  }
  return kIntelHex;
}

const ImageFormat& ImageFormatForFile(const std::string& fileName) {
  const ImageFormat& byName = ImageFormatFor(fileName);
  if (&byName == &kIntelHex && BeginsWithElfMagic(fileName)) {
    return kElf;
  }
  return byName;
}

}  // namespace rompush
