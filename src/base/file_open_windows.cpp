#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <random>
#include <string>
#include <string_view>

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
  // A zero character inside the name would end it early at c_str(), and a different, shorter name
  // would be opened.
  return !wide.empty() && wide.find(L'\0') == std::wstring::npos;
}

// A file descriptor for read(), or -1 (errno tells why).
int OpenFileDescriptorForReading(const std::string& utf8Name) {
  std::wstring wide;
  if (!ToWideName(utf8Name, wide)) {
    errno = ENOENT;
    return -1;
  }
  // Binary mode keeps CR LF pairs as they are and does not take Ctrl-Z for the end of the file.
  return _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

}  // namespace

std::int64_t ReadFileAt(int fd, void* out, std::size_t count, std::int64_t offset) {
  // Unlike a positioned read, this moves the descriptor's position, so a following read with
  // offset -1 goes on from the end of this one.
  if (offset >= 0 && _lseeki64(fd, offset, SEEK_SET) < 0) {
    return -1;
  }
  // _read returns an int, so one call asks for at most 1 GiB; a request for 3 GiB gets at most the
  // first 1 GiB, and the caller has to ask again for the rest.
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
  // The name may refer to something else by now, so the opened descriptor is checked as well. If
  // its status cannot be had, kind becomes Other, the default.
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
namespace {

bool EqualsIgnoringCase(std::wstring_view text, std::wstring_view upper) {
  if (text.size() != upper.size()) {
    return false;
  }
  for (std::size_t k = 0; k < text.size(); ++k) {
    const wchar_t c = text[k] >= L'a' && text[k] <= L'z' ? text[k] - L'a' + L'A' : text[k];
    if (c != upper[k]) {
      return false;
    }
  }
  return true;
}

enum class DeviceName { None, Null, Pipe, Other };

// What a name stands for without opening it: Windows takes the reserved
// names (CON, NUL, COM1, LPT1, ... in any case, also with an extension or a
// folder before them) and the device namespace (\\.\COM1, \\?\GLOBALROOT)
// for devices, whatever the folders hold.
DeviceName DeviceNameOf(const std::wstring& name) {
  if (name.size() >= 4 && (name[0] == L'\\' || name[0] == L'/') && (name[1] == L'\\' || name[1] == L'/') &&
      (name[2] == L'.' || name[2] == L'?') && (name[3] == L'\\' || name[3] == L'/')) {
    const std::wstring_view rest = std::wstring_view(name).substr(4);
    const bool drive = rest.size() >= 2 && rest[1] == L':' &&
                       ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z'));
    if (drive || (rest.size() >= 4 && EqualsIgnoringCase(rest.substr(0, 4), L"UNC\\"))) {
      // a path on a drive or a share, written in the device namespace
    } else if (rest.size() >= 5 && EqualsIgnoringCase(rest.substr(0, 5), L"PIPE\\")) {
      return DeviceName::Pipe;
    } else {
      return EqualsIgnoringCase(rest, L"NUL") ? DeviceName::Null : DeviceName::Other;
    }
  }
  // The last component, up to its first dot or colon, trailing blanks and
  // dots left out: "com1.json" and "CON " are devices too.
  const std::size_t slash = name.find_last_of(L"\\/");
  std::wstring_view last = std::wstring_view(name).substr(slash == std::wstring::npos ? 0 : slash + 1);
  if (slash == std::wstring::npos && last.size() >= 2 && last[1] == L':') {
    last.remove_prefix(2);  // C:COM1
  }
  last = last.substr(0, last.find_first_of(L".:"));
  while (!last.empty() && last.back() == L' ') {
    last.remove_suffix(1);
  }
  if (EqualsIgnoringCase(last, L"NUL")) {
    return DeviceName::Null;
  }
  for (const std::wstring_view reserved : {L"CON", L"PRN", L"AUX", L"CONIN$", L"CONOUT$"}) {
    if (EqualsIgnoringCase(last, reserved)) {
      return DeviceName::Other;
    }
  }
  if (last.size() == 4 && (EqualsIgnoringCase(last.substr(0, 3), L"COM") ||
                           EqualsIgnoringCase(last.substr(0, 3), L"LPT"))) {
    const wchar_t digit = last[3];
    if ((digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
        digit == L'\u00B3') {
      return DeviceName::Other;
    }
  }
  return DeviceName::None;
}

// The full path of a name, with \\?\ before it, so that a path longer than
// MAX_PATH (260 characters) still opens.
std::wstring LongPathOf(const std::wstring& name) {
  const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (size == 0) {
    return name;
  }
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) {
    return name;
  }
  full.resize(length);
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) {
    return full;
  }
  if (full.rfind(L"\\\\", 0) == 0) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

// Where a name leads: the file its links point to (symbolic links, and on
// Wine the links of the Unix side, which show no reparse point), for a name
// that is there; the name itself otherwise. Opened for no access at all: a
// device is told by its name before.
std::wstring FollowLinks(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return path;
  }
  const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return path;
  }
  std::wstring target(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(file);
  if (length == 0 || length >= target.size()) {
    return path;
  }
  target.resize(length);
  return target;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

DWORD WriteAll(HANDLE file, std::string_view contents) {
  for (std::size_t done = 0; done < contents.size();) {
    const std::size_t left = contents.size() - done;
    const DWORD chunk = left < (1u << 20) ? static_cast<DWORD>(left) : (1u << 20);
    DWORD written = 0;
    if (!WriteFile(file, contents.data() + done, chunk, &written, nullptr)) {
      return GetLastError();
    }
    done += written;
  }
  return 0;
}

// NUL and a pipe: the bytes go straight to it, as to a FIFO on POSIX.
DWORD WriteDirectly(const std::wstring& name, std::string_view contents) {
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return GetLastError();
  }
  DWORD error = WriteAll(file, contents);
  if (!CloseHandle(file) && error == 0) {
    error = GetLastError();
  }
  return error;
}

// A name of its own beside the target: short (it fits wherever the target's
// name fits) and made with CREATE_NEW, so that nothing already there, a link
// planted under that name included, is ever opened.
HANDLE CreateTemporaryBeside(const std::wstring& target, std::wstring& temporary) {
  static const wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = FolderOf(target) + L"\\.rompush-";
    for (int k = 0; k < 8; ++k) {
      temporary += kDigits[random() % 36];
    }
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
      return file;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// Where a file written by name goes, or why it cannot (0: it can). NUL
// and a pipe (device) are written as they are; any other device is refused
// by its name, never opened to find out: opening a serial port raises DTR,
// and the bytes would go out on the line. target: where the name's links
// lead. A name that is there but leads nowhere (links in a circle) is never
// replaced: the link at the end of the walk would go. Only a name that is
// not there at all is made.
DWORD CheckedTarget(const std::wstring& wide, DeviceName& device, std::wstring& target) {
  device = DeviceNameOf(wide);
  if (device == DeviceName::Other) {
    return kRefusedTerminal;
  }
  if (device != DeviceName::None) {
    return 0;
  }
  target = FollowLinks(LongPathOf(wide));
  if (target != LongPathOf(wide) && DeviceNameOf(target) == DeviceName::Other) {
    return kRefusedTerminal;
  }
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ERROR_DIRECTORY;
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD why = GetLastError();
    if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) {
      return why;
    }
  }
  return 0;
}

}  // namespace

std::uint32_t ReplaceFileContents(const std::string& utf8Name, std::string_view contents) {
  std::wstring wide;
  if (!ToWideName(utf8Name, wide)) {
    return ERROR_INVALID_NAME;
  }
  DeviceName device = DeviceName::None;
  std::wstring target;
  if (const DWORD refused = CheckedTarget(wide, device, target); refused != 0) {
    return refused;
  }
  if (device != DeviceName::None) {
    return WriteDirectly(wide, contents);
  }
  std::wstring temporary;
  const HANDLE file = CreateTemporaryBeside(target, temporary);
  if (file == INVALID_HANDLE_VALUE) {
    return GetLastError();
  }
  DWORD error = WriteAll(file, contents);
  if (!CloseHandle(file) && error == 0) {
    error = GetLastError();
  }
  if (error == 0 && !MoveFileExW(temporary.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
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

namespace rompush {

int OpenFileForWritingAsItGoes(const std::string& utf8Name, std::uint32_t& error) {
  std::wstring wide;
  if (!ToWideName(utf8Name, wide)) {
    error = ERROR_INVALID_NAME;
    return -1;
  }
  DeviceName device = DeviceName::None;
  std::wstring target;
  error = CheckedTarget(wide, device, target);
  if (error != 0) {
    return -1;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  if (device != DeviceName::None) {
    file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  } else {
    // A new empty file made beside the target and renamed over it, then
    // opened to be written as the run goes.
    std::wstring temporary;
    file = CreateTemporaryBeside(target, temporary);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      file = INVALID_HANDLE_VALUE;
      if (MoveFileExW(temporary.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        file = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
      } else {
        error = GetLastError();
        DeleteFileW(temporary.c_str());
        return -1;
      }
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    error = ERROR_TOO_MANY_OPEN_FILES;
  }
  return fd;
}

std::uint32_t WriteToFile(int fd, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t left = bytes.size() - done;
    const unsigned chunk = left < (1u << 20) ? static_cast<unsigned>(left) : (1u << 20);
    const int written = _write(fd, bytes.data() + done, chunk);
    if (written <= 0) {
      const DWORD error = GetLastError();
      return error != 0 ? error : ERROR_WRITE_FAULT;
    }
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace rompush
