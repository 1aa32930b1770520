// The arguments the option scanner passes over without a word, each with
// what the user probably meant. Explaining them changes nothing in the run.
#pragma once

#include <string>
#include <vector>

#include "cli/option_table.h"

namespace rompush {

// One diagnostic line per ignored option in command-line order (e.g.
// "-E6 ignored: did you mean -E:6?"), then one per file name that a later
// one replaces. Empty when every argument counts.
std::vector<std::string> ExplainIgnoredArguments(int argc, const char* const* argv);

// One line per option that the chosen mode does not use (its last
// occurrence as typed, checked or not: "-Z is ignored: an image file selects
// a download"). usedBy is the mode that runs (kUsedByDownload or
// kUsedByCommand of option_table.h).
std::vector<std::string> ExplainUnusedOptions(const CommandLine& line, unsigned usedBy);

}  // namespace rompush
