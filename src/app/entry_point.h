// The program's spine: options, banner, mode choice, exit status.
#pragma once

#include "cli/option_table.h"

namespace rompush {

// --serve: the page's server, which sits above this layer; the program's
// main() hands it in (a build without it says so).
using ServeMode = int (*)(const CommandLine& line);

// argv holds UTF-8 arguments; returns the process's exit status.
int RunRompush(int argc, const char* const* argv, ServeMode serve = nullptr);

}  // namespace rompush
