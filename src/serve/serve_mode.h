// --serve[=HOST:PORT]: the page in the browser. Listens on the loopback
// unless told otherwise, prints the page's address with its access token on
// stderr, and serves until Ctrl-C.
#pragma once

#include "cli/option_table.h"

namespace rompush {

int RunServeMode(const CommandLine& line);

}  // namespace rompush
