// The help text: the table of options with their defaults.
#pragma once

namespace rompush {

// Prints the option table and the closing star line; always returns 0.
int PrintHelp();

}  // namespace rompush
