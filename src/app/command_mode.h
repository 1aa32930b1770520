// Command mode: the command settings checked, then the command sequence.
#pragma once

#include "app/exit_status.h"
#include "app/run_record.h"
#include "cli/option_table.h"

namespace rompush {

// Shown on the console as it goes; record holds the one lane.
ModeResult RunCommandMode(const CommandLine& line, RunRecord& record);

}  // namespace rompush
