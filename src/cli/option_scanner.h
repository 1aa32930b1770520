// Reads the command line into the option texts, the option-present markers
// and the long options, by the rows of the option table.
#pragma once

#include <string_view>

#include "cli/option_table.h"

namespace rompush {

// True when the argument is an option rather than a file name: "-" and "\\"
// start options; "/" only in "/x" and "/x:..." (any other "/..." is a path).
bool IsOptionArgument(std::string_view argument);

// argv[0] is the program and is never examined. Never fails: unknown or
// malformed options are ignored (ExplainIgnoredArguments names them).
CommandLine ScanCommandLine(int argc, const char* const* argv);

// Reads the long option at argv[index] (it begins with "--"). A value option
// written as "--name value" takes the next argument too; returns the index
// of the last argument used. What is not understood goes to line.Long.Unknown.
int ScanLongOption(int argc, const char* const* argv, int index, CommandLine& line);

}  // namespace rompush
