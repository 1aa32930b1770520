// Files named by UTF-8 text, opened for reading in binary mode on every
// platform (on Windows through the wide-character calls, so that any name
// loads, whatever the ANSI code page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rompush {

enum class FileKind {
  Missing,  // no such file, or it cannot be looked at
  Regular,
  Directory,
  Fifo,
  CharacterDevice,
  BlockDevice,
  Socket,
  Other,
};

// "a FIFO", "a directory", ... for a diagnostic.
const char* FileKindName(FileKind kind);

struct FileStatus {
  FileKind Kind = FileKind::Other;
  std::int64_t Size = 0;  // bytes; meaningful for a regular file
};

// The kind of file a name refers to (links followed), found without opening it.
FileKind KindOfFile(const std::string& utf8Name);

// Opens a regular file for reading, and nothing else: a FIFO, a device, a
// directory or a socket is never opened (opening one may block, or reset the
// device on a serial line). kind receives what the name refers to; checked
// before the open and again on the opened descriptor. Returns the descriptor,
// or -1 when the file is missing, cannot be opened (errno) or is not regular.
int OpenRegularFileForReading(const std::string& utf8Name, FileKind& kind);

// Reads up to count bytes at offset (-1: from the current position, moving
// it). The bytes read, 0 at the end of the file, -1 on an error (errno).
std::int64_t ReadFileAt(int fd, void* out, std::size_t count, std::int64_t offset);

void CloseFileDescriptor(int fd);

// How many bytes from offset on lie in a hole of a sparse file (they read as
// zeros and are stored nowhere); 0 when data is stored there or the system
// cannot tell.
std::int64_t HoleBytesAt(int fd, std::int64_t offset);

// Kind and size of an open file descriptor; false when they cannot be had.
bool StatusOfOpenFile(int fd, FileStatus& status);

// True when the name is a regular file (not a directory, device or pipe).
inline bool IsRegularFile(const std::string& utf8Name) {
  return KindOfFile(utf8Name) == FileKind::Regular;
}

// Replaces the file's contents at once: a regular file, or a name that is
// not there yet, gets a new file beside it (made exclusively, never through a
// link, with a short name of its own) renamed over it, so that a reader sees
// the old file or the whole new one, never a part; a symbolic link is
// followed, and the file it leads to is replaced, the link kept. Anything
// else that is no folder (a FIFO, /dev/null, /dev/stdout on a pipe) is
// written directly; a terminal or a serial port is refused (kRefusedTerminal).
// Windows keeps the same rules: a device is told by its name, never opened
// (CON, COM1, \\.\COM1, com1.json, ... are refused; NUL and pipes are
// written directly), and long paths go through \\?\.
// 0, or the system's error number (the temporary file is removed then).
std::uint32_t ReplaceFileContents(const std::string& utf8Name, std::string_view contents);

// ReplaceFileContents's own answer, no system error number: the name leads to
// a terminal or a serial port, where the bytes would go out on a line.
inline constexpr std::uint32_t kRefusedTerminal = 0xFFFF0001u;

// Opens a file to be written as a run goes (a trace), by the rules of
// ReplaceFileContents: a regular file, or a name that is not there yet,
// gets a new empty file made exclusively beside it (never through a link)
// and renamed over it at once, so that what is written reaches the file
// even when the run is killed; a symbolic link is followed. A FIFO or a
// character device that is no terminal (/dev/null) is opened as it is; a
// terminal or a serial port (kRefusedTerminal), a block device
// (kRefusedDevice) and a folder are refused. The descriptor for
// WriteToFile, or -1 with error set.
int OpenFileForWritingAsItGoes(const std::string& utf8Name, std::uint32_t& error);

// ReplaceFileContents's and OpenFileForWritingAsItGoes's own answer: a
// block device (a disk), which no report overwrites.
inline constexpr std::uint32_t kRefusedDevice = 0xFFFF0002u;

// Writes all bytes to a descriptor (a retried write, as many as it takes).
// 0, or the system's error number (ENOSPC for a full disk).
std::uint32_t WriteToFile(int fd, std::string_view bytes);

// The same file: the same name, or two names of one file (device and inode;
// links followed). False when either cannot be looked at.
bool IsSameFile(const std::string& utf8Name, const std::string& otherUtf8Name);

}  // namespace rompush
