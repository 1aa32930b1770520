// Whether an image looks whole, as watch mode asks before it loads a save.
#include "image/image_completeness.h"

#include <gtest/gtest.h>

#include <string>

#include "elf_fixtures.h"
#include "support/process.h"

namespace rompush {
namespace {

// Each row is written to disk under its own name, since the verdict depends on the kind of file as
// well as its content: the text formats need an end record, the ELF file needs all the bytes it
// names, and a raw binary has no end mark to look for.
TEST(ImageCompleteness, EndRecordsAndTheBytesAnElfFileNames) {
  test::TempDir dir;
  const test::ElfBuilder elf(false, false);
  // A 52-byte ELF32 header and one 32-byte program header put the four payload bytes at offset 84.
  // Cutting two bytes leaves the segment short; cutting to 30 ends inside the header itself.
  const std::string whole = elf.Build({{1, 52 + 32, 0x1000, 4, 4}}, "\x01\x02\x03\x04");
  struct Case {
    const char* Name;
    std::string Text;
    ImageEnd End;
  };
  const Case cases[] = {
      {"fw.hex", ":0400000001020304F2\n:00000001FF\n", ImageEnd::Whole},
      {"fw.hex", ":0400000001020304F2\n  :00000001FF", ImageEnd::Whole},  // blanks, no line end
      {"fw.hex", ":0400000001020304F2\n", ImageEnd::NoEndRecord},
      {"fw.hex", "", ImageEnd::NoEndRecord},
      {"fw.s19", "S1070000010203041E\nS9030000FC\n", ImageEnd::Whole},
      {"fw.s37", "S30900000000010203041C\nS70500000000FA\n", ImageEnd::Whole},
      {"fw.s19", "S1070000010203041E\n", ImageEnd::NoEndRecord},
      {"fw.elf", whole, ImageEnd::Whole},
      {"fw.elf", whole.substr(0, whole.size() - 2), ImageEnd::Truncated},
      {"fw.elf", whole.substr(0, 30), ImageEnd::Truncated},
      {"fw.bin", "\x01\x02", ImageEnd::Whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + ": " + c.Text.substr(0, 24));
    const std::string file = dir.File(c.Name);
    test::WriteFileBytes(file, c.Text);
    EXPECT_EQ(ImageEndOf(file), c.End);
  }
  EXPECT_EQ(ImageEndOf(dir.File("missing.hex")), ImageEnd::Whole);  // the loader says why
}

}  // namespace
}  // namespace rompush
