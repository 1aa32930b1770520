// The program's spine: options, banner, mode choice, exit status.
#pragma once

namespace rompush {

// argv holds UTF-8 arguments; returns the process's exit status.
int RunRompush(int argc, const char* const* argv);

}  // namespace rompush
