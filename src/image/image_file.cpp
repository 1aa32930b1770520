#include "image/image_file.h"

#include <cerrno>

#include "base/file_open.h"

namespace rompush {
namespace {

std::string DiagnosticFor(const std::string& fileName, FileKind kind) {
  if (kind == FileKind::Missing || kind == FileKind::Regular) {
    return {};
  }
  return fileName + " is " + FileKindName(kind) +
         ", not a regular file: an image must be a regular file";
}

}  // namespace

std::string NotRegularFileDiagnostic(const std::string& fileName) {
  return DiagnosticFor(fileName, KindOfFile(fileName));
}

void SayWhyNotOpened(Transcript& said, const std::string& fileName, ImageError error) {
  if (error != kCannotOpen) {
    return;
  }
  if (std::string diagnostic = NotRegularFileDiagnostic(fileName); !diagnostic.empty()) {
    said.Diagnostic(std::move(diagnostic));
  }
}

ImageFile::ImageFile(const std::string& fileName) {
  FileKind kind = FileKind::Missing;
  fd_ = OpenRegularFileForReading(fileName, kind);
  if (fd_ < 0) {
    return;
  }
  FileStatus status;
  if (StatusOfOpenFile(fd_, status)) {
    size_ = status.Size;
  }
}

ImageFile::~ImageFile() { CloseFileDescriptor(fd_); }

bool ImageFile::ReadAt(std::uint64_t offset, unsigned char* out, std::size_t count) const {
  while (count > 0) {
    const std::int64_t got = ReadFileAt(fd_, out, count, static_cast<std::int64_t>(offset));
    // A signal may interrupt the read before any byte arrives; the same span is then asked for
    // again.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // Zero means the file ended early, so a short file fails, with out already filled up to that
    // point.
    if (got <= 0) {
      return false;
    }
    out += got;
    offset += static_cast<std::uint64_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace rompush
