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
  if (S_ISDIR(mode)) {
    return FileKind::Directory;
  }
  if (S_ISFIFO(mode)) {
    return FileKind::Fifo;
  }
  if (S_ISCHR(mode)) {
    return FileKind::CharacterDevice;
  }
  if (S_ISBLK(mode)) {
    return FileKind::BlockDevice;
  }
  return S_ISSOCK(mode) ? FileKind::Socket : FileKind::Other;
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

std::int64_t HoleBytesAt(int fd, std::int64_t offset) {
  const off_t data = lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
  if (data >= 0) {
    return static_cast<std::int64_t>(data) - offset;
  }
  FileStatus status;
  if (errno != ENXIO || !StatusOfOpenFile(fd, status) || status.Size <= offset) {
    return 0;
  }
  return status.Size - offset;  // a hole up to the end of the file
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

FileKind KindOfFile(const std::string& utf8Name) {
  struct stat info {};
  return stat(utf8Name.c_str(), &info) == 0 ? KindOf(info.st_mode) : FileKind::Missing;
}

int OpenRegularFileForReading(const std::string& utf8Name, FileKind& kind) {
  kind = KindOfFile(utf8Name);
  if (kind != FileKind::Regular) {
    errno = kind == FileKind::Missing ? ENOENT : EINVAL;
    return -1;
  }
  // O_NONBLOCK: should the name have become a FIFO since, the open returns
  // at once, and the check below refuses it.
  int fd = -1;
  do {
    fd = ::open(utf8Name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return -1;
  }
  FileStatus status;
  if (!StatusOfOpenFile(fd, status) || status.Kind != FileKind::Regular) {
    kind = status.Kind;
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace rompush
