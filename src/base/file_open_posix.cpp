#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_open.h"

namespace rompush {
namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) {
    return FileKind::Regular;
  }
  return S_ISDIR(mode) ? FileKind::Directory : FileKind::Other;
}

}  // namespace

int OpenFileDescriptorForReading(const std::string& utf8Name) {
  int fd = -1;
  do {
    fd = ::open(utf8Name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::FILE* OpenStreamForReading(const std::string& utf8Name) {
  return std::fopen(utf8Name.c_str(), "rbe");  // e: close on exec
}

std::int64_t ReadFileAt(int fd, void* out, std::size_t count, std::int64_t offset) {
  const ssize_t got = offset < 0 ? ::read(fd, out, count)
                                 : ::pread(fd, out, count, static_cast<off_t>(offset));
  return static_cast<std::int64_t>(got);
}

void CloseFileDescriptor(int fd) {
  if (fd >= 0) {
    ::close(fd);
  }
}

bool StatusOfOpenFile(int fd, FileStatus& status) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    return false;
  }
  status.Kind = KindOf(info.st_mode);
  status.Size = static_cast<std::int64_t>(info.st_size);
  return true;
}

bool IsRegularFile(const std::string& utf8Name) {
  struct stat info {};
  return stat(utf8Name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace rompush
