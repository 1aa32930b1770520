// Command mode: validation, then the command sequence.
#pragma once

#include "app/exit_status.h"
#include "cli/option_table.h"

namespace rompush {

ModeResult RunCommandMode(const CommandLine& line);

}  // namespace rompush
