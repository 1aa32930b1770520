// The small files and folders the system describes itself with (/dev,
// /proc, /sys): names in a folder, the first line of a file.
#pragma once

#include <string>
#include <vector>

namespace rompush {

// The names in the folder at path, without "." and ".."; empty when it
// cannot be read.
std::vector<std::string> FolderEntries(const std::string& path);

// The first line of the file at path, without blanks and control characters
// at either end; empty when the file cannot be read.
std::string FirstLineOf(const std::string& path);

}  // namespace rompush
