#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "base/file_open.h"
#include "base/wide_text_windows.h"

namespace rompush {
namespace {

FileKind KindOf(unsigned mode) {
  switch (mode & _S_IFMT) {
    case _S_IFREG:
      return FileKind::Regular;
    case _S_IFDIR:
      return FileKind::Directory;
    case _S_IFIFO:
      return FileKind::Fifo;
    case _S_IFCHR:
      return FileKind::CharacterDevice;
    default:
      return FileKind::Other;
  }
}

// Names that do not convert (invalid UTF-8) open nothing rather than
// something else.
bool ToWideName(const std::string& utf8Name, std::wstring& wide) {
  wide = WideFromUtf8(utf8Name);
  return !wide.empty() && wide.find(L'\0') == std::wstring::npos;
}

}  // namespace

int OpenFileDescriptorForReading(const std::string& utf8Name) {
  std::wstring wide;
  if (!ToWideName(utf8Name, wide)) {
    errno = ENOENT;
    return -1;
  }
  return _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

std::int64_t ReadFileAt(int fd, void* out, std::size_t count, std::int64_t offset) {
  if (offset >= 0 && _lseeki64(fd, offset, SEEK_SET) < 0) {
    return -1;
  }
  const unsigned chunk = count > 0x40000000u ? 0x40000000u : static_cast<unsigned>(count);
  return _read(fd, out, chunk);
}

void CloseFileDescriptor(int fd) {
  if (fd >= 0) {
    _close(fd);
  }
}

std::int64_t HoleBytesAt(int, std::int64_t) { return 0; }

bool StatusOfOpenFile(int fd, FileStatus& status) {
  struct _stat64 info {};
  if (_fstat64(fd, &info) != 0) {
    return false;
  }
  status.Kind = KindOf(info.st_mode);
  status.Size = static_cast<std::int64_t>(info.st_size);
  return true;
}

FileKind KindOfFile(const std::string& utf8Name) {
  std::wstring wide;
  if (!ToWideName(utf8Name, wide)) {
    return FileKind::Missing;
  }
  // Devices (NUL, COM1), directories and pipes are not files.
  struct _stat64 info {};
  return _wstat64(wide.c_str(), &info) == 0 ? KindOf(info.st_mode) : FileKind::Missing;
}

int OpenRegularFileForReading(const std::string& utf8Name, FileKind& kind) {
  kind = KindOfFile(utf8Name);
  if (kind != FileKind::Regular) {
    errno = kind == FileKind::Missing ? ENOENT : EINVAL;
    return -1;
  }
  const int fd = OpenFileDescriptorForReading(utf8Name);
  if (fd < 0) {
    return -1;
  }
  FileStatus status;
  if (!StatusOfOpenFile(fd, status) || status.Kind != FileKind::Regular) {
    kind = status.Kind;
    _close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace rompush

namespace rompush {

std::uint32_t ReplaceFileContents(const std::string& utf8Name, std::string_view contents) {
  std::wstring wide;
  if (!ToWideName(utf8Name, wide)) {
    return ERROR_INVALID_NAME;
  }
  const std::wstring temporary = wide + L".tmp" + std::to_wstring(GetCurrentProcessId());
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return GetLastError();
  }
  DWORD error = 0;
  for (std::size_t done = 0; done < contents.size() && error == 0;) {
    const std::size_t left = contents.size() - done;
    const DWORD chunk = left < (1u << 20) ? static_cast<DWORD>(left) : (1u << 20);
    DWORD written = 0;
    if (!WriteFile(file, contents.data() + done, chunk, &written, nullptr)) {
      error = GetLastError();
    }
    done += written;
  }
  if (!CloseHandle(file) && error == 0) {
    error = GetLastError();
  }
  if (error == 0 && !MoveFileExW(temporary.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = GetLastError();
  }
  if (error != 0) {
    DeleteFileW(temporary.c_str());
  }
  return error;
}

}  // namespace rompush

namespace rompush {
namespace {

// The volume and file index of a name, for telling two names of one file apart.
bool FileIdentity(const std::string& utf8Name, BY_HANDLE_FILE_INFORMATION& identity) {
  std::wstring wide;
  if (!ToWideName(utf8Name, wide)) {
    return false;
  }
  const HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool known = GetFileInformationByHandle(file, &identity) != 0;
  CloseHandle(file);
  return known;
}

}  // namespace

bool IsSameFile(const std::string& utf8Name, const std::string& otherUtf8Name) {
  if (utf8Name == otherUtf8Name) {
    return true;
  }
  BY_HANDLE_FILE_INFORMATION one{};
  BY_HANDLE_FILE_INFORMATION other{};
  return FileIdentity(utf8Name, one) && FileIdentity(otherUtf8Name, other) &&
         one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

}  // namespace rompush
