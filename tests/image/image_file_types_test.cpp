// An image is a regular file: a FIFO, a device, a directory or a socket is
// refused at once by every loader, with its file error on stdout and a
// diagnostic that names what the file is; the format choice never opens one.
#include <gtest/gtest.h>

#include <string>

#include "image/image_formats.h"
#include "image/image_loaders.h"
#include "support/recording_sink.h"
#include "support/report_text.h"
#include "support/special_files.h"

namespace rompush {
namespace {

using test::Box;
using test::kStar;

std::string TextReport(const char* name, const char* format) {
  return Box(std::string("Extract the ") + name + " file ...") +
         Box(std::string("Error: an error occurred while analyzing the ") + format + " file !") +
         Box("        Can't open file!") + Box("        (last line read: 0)") + kStar;
}

TEST(ImageFileTypes, EveryLoaderRefusesAnythingButARegularFile) {
  test::TempDir dir;
  const test::SpecialFiles special(dir, "fifo.hex", "socket.hex");
  const struct {
    ImageLoader loader;
    std::string report;
  } loaders[] = {
      {&LoadIntelHexFile, TextReport("Intel-Hex", "Intel hex")},
      {&LoadSRecordFile, TextReport("Motorola S-record", "Motorola S-record")},
      {&LoadElfFile, Box("Extract the ELF file ...") +
                         Box("Error: an error occurred while analyzing the ELF file !") +
                         Box("        Can't open file!") + kStar},
      {&LoadBinaryFile, Box("Extract the binary file ...") +
                            Box("Error: the binary file could not be opened !") + kStar},
  };
  for (const test::SpecialFile& file : special.All()) {
    SCOPED_TRACE(file.Kind);
    // Chosen by its name alone: the content is never looked at.
    EXPECT_EQ(ImageFormatForFile(file.Path).Load, &LoadIntelHexFile);
    for (const auto& l : loaders) {
      test::RecordingSink out;
      SparseImageBuffer image;
      LoadedImage loaded;
      Transcript said;
      EXPECT_EQ(l.loader({file.Path, 0}, image, loaded, said), kCannotOpen);
      out.Render(said);
      EXPECT_EQ(out.Report(), l.report);
      EXPECT_EQ(image.Length(), 0);
      ASSERT_EQ(out.Diagnostics().size(), 1u);
      EXPECT_EQ(out.Diagnostics()[0], test::NotRegularDiagnostic(file));
    }
  }
}

}  // namespace
}  // namespace rompush
