// An image is a regular file: a FIFO, a device, a directory or a socket is
// refused at once by every loader, with its file error on stdout and a
// diagnostic that names what the file is; the format choice never opens one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "image/image_formats.h"
#include "image/image_loaders.h"
#include "support/process.h"
#include "support/pseudo_terminal.h"
#include "support/recording_sink.h"
#include "support/report_text.h"

namespace rompush {
namespace {

using test::Box;
using test::kStar;

std::string TextReport(const char* name, const char* format) {
  return Box(std::string("Extract the ") + name + " file ...") +
         Box(std::string("Error: an error occurred while analyzing the ") + format + " file !") +
         Box("        Can't open file!") + Box("        (last line read: 0)") + kStar;
}

class UnixSocketFile {
 public:
  explicit UnixSocketFile(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~UnixSocketFile() { close(fd_); }
  bool Bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(ImageFileTypes, EveryLoaderRefusesAnythingButARegularFile) {
  test::TempDir dir;
  const std::string fifo = dir.File("fifo.hex");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const test::PseudoTerminal terminal;
  const std::string device = "/dev/pts/" + std::to_string(terminal.Number());
  const UnixSocketFile socketFile(dir.File("socket.hex"));
  ASSERT_TRUE(socketFile.Bound());
  const struct {
    std::string path;
    const char* kind;
  } files[] = {{fifo, "a FIFO"},
               {device, "a character device"},
               {dir.Path(), "a directory"},
               {dir.File("socket.hex"), "a socket"}};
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
  for (const auto& file : files) {
    SCOPED_TRACE(file.kind);
    // Chosen by its name alone: the content is never looked at.
    EXPECT_EQ(ImageFormatForFile(file.path).Load, &LoadIntelHexFile);
    for (const auto& l : loaders) {
      test::RecordingSink out;
      SparseImageBuffer image;
      LoadedImage loaded;
      EXPECT_EQ(l.loader({file.path, 0}, image, loaded), 1);
      EXPECT_EQ(out.Report(), l.report);
      EXPECT_EQ(image.Length(), 0);
      ASSERT_EQ(out.Diagnostics().size(), 1u);
      EXPECT_EQ(out.Diagnostics()[0], file.path + " is " + file.kind +
                                          ", not a regular file: an image must be a regular file");
    }
  }
}

}  // namespace
}  // namespace rompush
