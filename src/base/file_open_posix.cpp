#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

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

namespace {

// Where a name leads: the name itself, or what its symbolic links point to,
// relative to the folder of the link (40 links at most, as the kernel).
std::string FollowLinks(std::string name) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info {};
    if (lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return name;
    }
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
    const ssize_t length = readlink(name.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
      return name;
    }
    target.resize(static_cast<std::size_t>(length));
    const std::size_t slash = name.rfind('/');
    name = target.front() == '/' || slash == std::string::npos
               ? target
               : name.substr(0, slash + 1) + target;
  }
  return name;
}

std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string(".")
         : slash == 0               ? std::string("/")
                                    : name.substr(0, slash);
}

// A terminal or a serial port, told by its device number without opening it
// (opening a serial port raises DTR): the tty, console and pseudo-terminal
// majors, or a device the system files under its tty class.
bool IsTerminalDevice(dev_t device) {
  const unsigned int major = ::major(device);
  if (major == 4 || major == 5 || (major >= 136 && major <= 143)) {
    return true;
  }
  const std::string entry = "/sys/dev/char/" + std::to_string(major) + ":" +
                            std::to_string(::minor(device)) + "/subsystem";
  char subsystem[256];
  const ssize_t length = readlink(entry.c_str(), subsystem, sizeof subsystem - 1);
  if (length <= 0) {
    return false;
  }
  const std::string_view text(subsystem, static_cast<std::size_t>(length));
  return text.size() >= 4 && text.substr(text.size() - 4) == "/tty";
}

int WriteAll(int fd, std::string_view contents) {
  for (std::size_t done = 0; done < contents.size();) {
    const ssize_t written = ::write(fd, contents.data() + done, contents.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
      return errno;
    }
  }
  return 0;
}

// A FIFO, a character device that is no terminal, a socket: its bytes go
// straight to it. A FIFO without a reader fails at once (ENXIO).
std::uint32_t WriteDirectly(const std::string& name, std::string_view contents) {
  int fd = -1;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return static_cast<std::uint32_t>(errno);
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) {
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  int error = WriteAll(fd, contents);
  if (::close(fd) != 0 && error == 0 && errno != EINTR) {
    error = errno;
  }
  return static_cast<std::uint32_t>(error);
}

// Why the file at the end of the links cannot take what is written, or 0;
// info and exists say what is there. Links that lead in a circle (or too
// deep) lead to no file: the link at the end of the walk is never replaced.
std::uint32_t RefusedTarget(const std::string& target, struct stat& info, bool& exists) {
  exists = false;
  if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return ELOOP;
  }
  exists = ::stat(target.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    return EISDIR;
  }
  if (exists && S_ISCHR(info.st_mode) && IsTerminalDevice(info.st_rdev)) {
    return kRefusedTerminal;
  }
  return 0;
}

// The permissions the replaced file had, or those of a file made anew.
mode_t NewFileMode(bool exists, const struct stat& info) {
  if (exists) {
    return info.st_mode & 07777;
  }
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::uint32_t ReplaceFileContents(const std::string& utf8Name, std::string_view contents) {
  const std::string target = FollowLinks(utf8Name);
  struct stat info {};
  bool exists = false;
  if (const std::uint32_t refused = RefusedTarget(target, info, exists); refused != 0) {
    return refused;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    return WriteDirectly(target, contents);
  }
  // A short name of its own in the same folder, made exclusively: it fits
  // beside any name that fits, and nothing planted there is followed.
  std::string temporary = FolderOf(target) + "/.rompush-XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return static_cast<std::uint32_t>(errno);
  }
  int error = fchmod(fd, NewFileMode(exists, info)) == 0 ? 0 : errno;
  if (error == 0) {
    error = WriteAll(fd, contents);
  }
  if (::close(fd) != 0 && error == 0 && errno != EINTR) {
    error = errno;
  }
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
  }
  return static_cast<std::uint32_t>(error);
}

int OpenFileForWritingAsItGoes(const std::string& utf8Name, std::uint32_t& error) {
  const std::string target = FollowLinks(utf8Name);
  struct stat info {};
  bool exists = false;
  error = RefusedTarget(target, info, exists);
  if (error == 0 && exists && S_ISBLK(info.st_mode)) {
    error = kRefusedDevice;
  }
  if (error != 0) {
    return -1;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    int fd = -1;
    do {
      fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      error = static_cast<std::uint32_t>(errno);
      return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
  }
  std::string temporary = FolderOf(target) + "/.rompush-XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = static_cast<std::uint32_t>(errno);
    return -1;
  }
  if (fchmod(fd, NewFileMode(exists, info)) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
    error = static_cast<std::uint32_t>(errno);
    ::close(fd);
    ::unlink(temporary.c_str());
    return -1;
  }
  return fd;
}

std::uint32_t WriteToFile(int fd, std::string_view bytes) {
  return static_cast<std::uint32_t>(WriteAll(fd, bytes));
}

bool IsSameFile(const std::string& utf8Name, const std::string& otherUtf8Name) {
  if (utf8Name == otherUtf8Name) {
    return true;
  }
  struct stat one {};
  struct stat other {};
  return ::stat(utf8Name.c_str(), &one) == 0 && ::stat(otherUtf8Name.c_str(), &other) == 0 &&
         one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}  // namespace rompush
