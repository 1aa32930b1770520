// Command mode: reset the emulator, or identify it and send the relay test,
// SRAM bank and reset time commands.
#pragma once

#include "cli/params.h"
#include "link/link_result.h"

namespace rompush {

LinkResult RunCommandSequence(const SGeneralParams& generalParams);

}  // namespace rompush
