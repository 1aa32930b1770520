// An image file open for reading. Only a regular file is opened: a FIFO, a
// device, a directory or a socket is refused at once and never blocks the
// run; the loader that could not open it says what it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/transcript.h"
#include "image/image_error.h"

namespace rompush {

// The diagnostic for a name that exists but is no regular file ("f.hex is a
// FIFO, not a regular file: ..."); empty for a regular or a missing file.
std::string NotRegularFileDiagnostic(const std::string& fileName);
// After a load that failed with error: when the file could not be opened
// because it is no regular file, that diagnostic.
void SayWhyNotOpened(Transcript& said, const std::string& fileName, ImageError error);

class ImageFile {
 public:
  ImageFile() = default;
  explicit ImageFile(const std::string& fileName);
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  // The size when opened, in bytes.
  std::int64_t Size() const { return size_; }

  // Reads count bytes from offset on; false when not all of them can be read.
  [[nodiscard]] bool ReadAt(std::uint64_t offset, unsigned char* out, std::size_t count) const;

 private:
  int fd_ = -1;
  std::int64_t size_ = 0;
};

}  // namespace rompush
