// The page and the files it needs, built into the program (nothing is
// loaded from elsewhere): made at build time from src/serve/page/.
#pragma once

#include <cstddef>
#include <string_view>

namespace rompush {

struct PageFile {
  std::string_view Path;         // "/", "/page.js", "/page.css"
  std::string_view ContentType;  // "text/html; charset=utf-8", ...
  const unsigned char* Bytes;
  std::size_t Size;
};

// nullptr for a path that is no file of the page.
const PageFile* FindPageFile(std::string_view path);

}  // namespace rompush
