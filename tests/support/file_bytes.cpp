// Whole files by UTF-8 name, on every platform.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/process.h"

namespace rompush::test {
namespace {

// The char8_t string makes filesystem::path read the bytes as UTF-8; a plain char string would be
// taken in the platform's narrow encoding, which on Windows need not be UTF-8.
std::filesystem::path PathFromUtf8(const std::string& path) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

}  // namespace

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps "\n" from becoming "\r\n" on Windows.
  std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace rompush::test
