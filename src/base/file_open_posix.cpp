/*
 * Opens, reads and inspects files through POSIX calls, and replaces a file by way of a temporary
 * one. KindOf serves both names and open descriptors, and OpenRegularFileForReading asks both
 * ways, so a name that changes between the look and the open is still caught. The caller owns a
 * returned descriptor. Opening and reading leave their error in errno, while ReplaceFileContents
 * returns it.
 */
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
  // A signal handler without SA_RESTART can interrupt the open; that is no failure of the file, so
  // it is tried again.
  do {
    fd = ::open(utf8Name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::int64_t ReadFileAt(int fd, void* out, std::size_t count, std::int64_t offset) {
  // pread leaves the file position alone, read moves it. Either may return fewer bytes than asked,
  // and an interrupted call comes back as -1 without a retry.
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
  // Where data is stored, SEEK_DATA gives back offset itself, hence 0; from 4096 with the next
  // data at 8192 the result is 4096. The seek moves the position that a read with offset -1 starts
  // from.
  const off_t data = lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
  if (data >= 0) {
    return static_cast<std::int64_t>(data) - offset;
  }
  FileStatus status;
  // ENXIO means no data follows, or offset lies past the end; the size tells which. errno is
  // tested first, before fstat can change it.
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
    // A successful stat sets no errno, so a kind that is refused needs one chosen here.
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
    // Set after the close, which may change errno itself.
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace rompush

namespace rompush {

std::uint32_t ReplaceFileContents(const std::string& utf8Name, std::string_view contents) {
  // Beside the target, so that the rename stays within one file system; the process number keeps
  // two running processes apart.
  const std::string temporary = utf8Name + ".tmp" + std::to_string(::getpid());
  int fd = -1;
  do {
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return static_cast<std::uint32_t>(errno);
  }
  int error = 0;
  for (std::size_t done = 0; done < contents.size() && error == 0;) {
    const ssize_t written = ::write(fd, contents.data() + done, contents.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno != EINTR) {
      error = errno;
    }
  }
  // close may be the first to report a failed write. An earlier error is kept, as it is the cause.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) {
    error = errno;
  }
  if (error == 0 && ::rename(temporary.c_str(), utf8Name.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
  }
  return static_cast<std::uint32_t>(error);
}

}  // namespace rompush
