// Reads the command line into the option texts and option-present markers.
#pragma once

#include <string_view>

#include "cli/long_options.h"
#include "cli/params.h"

namespace rompush {

// True when the argument is an option rather than a file name: "-" and "\\"
// start options; "/" only in "/x" and "/x:..." (any other "/..." is a path).
bool IsOptionArgument(std::string_view argument);

// argv[0] is the program and is never examined. Returns true when help was
// requested with -?. Never fails: unknown or malformed options are ignored.
// Long options ("--name") go to longOptions; the first form ignores them.
bool ScanOptions(int argc, const char* const* argv, MainParams& mainParams,
                 GeneralParams& generalParams);
bool ScanOptions(int argc, const char* const* argv, MainParams& mainParams,
                 GeneralParams& generalParams, LongOptions& longOptions);

}  // namespace rompush
