#include "image/image_formats.h"

#include <array>

#include "base/text.h"

namespace rompush {
namespace {

struct SFormatRow {
  std::string_view Extension;  // lower case, with its dot
  SImageFormat Format;
};

constexpr SImageFormat kIntelHex = {"Intel HEX", &LoadIntelHexFile, false};

constexpr SImageFormat kSRecord = {"Motorola S-record", &LoadSRecordFile, false};

constexpr std::array<SFormatRow, 7> kFormats = {{
    {".bin", {"binary", &LoadBinaryFile, true}},
    {".s19", kSRecord},
    {".s28", kSRecord},
    {".s37", kSRecord},
    {".srec", kSRecord},
    {".mot", kSRecord},
    {".sx", kSRecord},
}};

}  // namespace

const SImageFormat& ImageFormatFor(std::string_view fileName) {
  // A name used as typed with blanks after it still has its format.
  const std::string extension = FileExtensionLower(TrimmedView(fileName));
  for (const SFormatRow& row : kFormats) {
    if (row.Extension == extension) {
      return row.Format;
    }
  }
  return kIntelHex;
}

}  // namespace rompush
