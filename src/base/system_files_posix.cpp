/*
 * Lists a folder through opendir and readdir, and reads a first line through a file stream; what
 * cannot be opened gives an empty result instead of an error.
 */
#include <dirent.h>

#include <fstream>
#include <memory>

#include "base/system_files.h"
#include "base/text.h"

namespace rompush {
namespace {

struct FolderCloser {
  void operator()(DIR* folder) const { closedir(folder); }
};

}  // namespace

std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, FolderCloser> folder(opendir(path.c_str()));
  if (!folder) {
    return names;
  }
  while (const dirent* entry = readdir(folder.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  return names;
}

std::string FirstLineOf(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  // If the file did not open, getline leaves line empty, so the trim below returns an empty string
  // without a check here.
  std::getline(file, line);
  return TrimControlAndBlanks(line);
}

}  // namespace rompush
