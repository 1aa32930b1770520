/*
 * Runs a table of file names through ImageFormatFor and checks the loader and the need for a start
 * address that each name leads to; no file is created for them.
 */
#include "image/image_formats.h"

#include <gtest/gtest.h>

#include <string>

namespace rompush {
namespace {

TEST(ImageFormats, ChosenByTheLastComponentsExtensionIgnoringCase) {
  struct Case {
    std::string name;
    ImageLoader loader;
    bool needsStart;
  };
  // A dot in a directory name does not count, only the last of several extensions does, and blanks
  // after the name are ignored. Only the binary rows need a start address.
  const Case cases[] = {
      {"fw.bin", &LoadBinaryFile, true},        {"FW.BIN", &LoadBinaryFile, true},
      {"dir.bin/fw", &LoadIntelHexFile, false}, {"C:\\work\\fw.Bin", &LoadBinaryFile, true},
      {"fw.hex", &LoadIntelHexFile, false},     {"fw", &LoadIntelHexFile, false},
      {"fw.bin.hex", &LoadIntelHexFile, false}, {"fw.s19", &LoadSRecordFile, false},
      {"fw.S28", &LoadSRecordFile, false},      {"fw.s37", &LoadSRecordFile, false},
      {"fw.SREC", &LoadSRecordFile, false},     {"fw.mot", &LoadSRecordFile, false},
      {"fw.Sx", &LoadSRecordFile, false},       {"fw.s19.hex", &LoadIntelHexFile, false},
      {"fw.bin \t", &LoadBinaryFile, true},
  };
  for (const Case& c : cases) {
    const ImageFormat& format = ImageFormatFor(c.name);
    EXPECT_EQ(format.Load, c.loader) << c.name;
    EXPECT_EQ(format.NeedsStartAddress, c.needsStart) << c.name;
  }
}

}  // namespace
}  // namespace rompush
