// Files named by UTF-8 text, opened for reading in binary mode on every
// platform (on Windows through the wide-character calls, so that any name
// loads, whatever the ANSI code page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace rompush {

enum class FileKind { Regular, Directory, Other };

struct FileStatus {
  FileKind Kind = FileKind::Other;
  std::int64_t Size = 0;  // bytes; meaningful for a regular file
};

// A file descriptor for read(), or -1 (errno tells why).
int OpenFileDescriptorForReading(const std::string& utf8Name);

// A stream for fread(), or nullptr.
std::FILE* OpenStreamForReading(const std::string& utf8Name);

// Reads up to count bytes at offset (-1: from the current position, moving
// it). The bytes read, 0 at the end of the file, -1 on an error (errno).
std::int64_t ReadFileAt(int fd, void* out, std::size_t count, std::int64_t offset);

void CloseFileDescriptor(int fd);

// Kind and size of an open file descriptor; false when they cannot be had.
bool StatusOfOpenFile(int fd, FileStatus& status);

// True when the name is a regular file (not a directory, device or pipe).
bool IsRegularFile(const std::string& utf8Name);

}  // namespace rompush
