// The arguments the option scanner passes over without a word, each with
// what the user probably meant. Explaining them changes nothing in the run.
#pragma once

#include <string>
#include <vector>

namespace rompush {

// One diagnostic line per ignored option in command-line order (e.g.
// "-E6 ignored: did you mean -E:6?"), then one per file name that a later
// one replaces. Empty when every argument counts.
std::vector<std::string> ExplainIgnoredArguments(int argc, const char* const* argv);

}  // namespace rompush
