// Reads the command line into the option texts and option-present markers.
#pragma once

#include "cli/params.h"

namespace rompush {

// argv[0] is the program and is never examined. Returns true when help was
// requested. Never fails: unknown or malformed options are ignored.
bool ScanOptions(int argc, const char* const* argv, SMainParams& mainParams,
                 SGeneralParams& generalParams);

}  // namespace rompush
