// Command mode: validation, then the command sequence.
#pragma once

#include "app/exit_status.h"
#include "cli/params.h"

namespace rompush {

ModeResult RunCommandMode(MainParams& mainParams, GeneralParams& generalParams);

}  // namespace rompush
