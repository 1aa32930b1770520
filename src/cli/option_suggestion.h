// What a mistyped long option probably meant.
#pragma once

#include <string>
#include <string_view>

namespace rompush {

// The long options closest to name (without "--"): the one that differs only
// in case, else the ones that begin with name, else those within two edits
// (a letter left out, added, changed or two swapped). "--watch", or
// "--lane or --lanes"; empty when nothing is close.
std::string SuggestLongOption(std::string_view name);

// The edits that turn a into b (optimal string alignment distance).
std::size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace rompush
