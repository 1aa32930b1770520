// The program's spine: banner, options, mode choice, exit status.
#pragma once

namespace rompush {

int RunRompush(int argc, const char* const* argv);

}  // namespace rompush
