// The Windows entry point: the arguments arrive as UTF-16 and are handed on
// as UTF-8, converted once here.
#include <string>
#include <vector>

#include "app/entry_point.h"
#include "base/wide_text_windows.h"
#include "serve/serve_mode.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) {
    arguments.push_back(rompush::Utf8FromWide(argv[i]));
  }
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) {
    pointers.push_back(argument.c_str());
  }
  pointers.push_back(nullptr);
  return rompush::RunRompush(argc, pointers.data(), rompush::RunServeMode);
}
