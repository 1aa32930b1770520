// Text helpers of the command line: trimming, case, file extensions.
#pragma once

#include <string>
#include <string_view>

namespace rompush {

// Removes every leading and trailing character with a code from 0 to 32.
std::string TrimControl(std::string_view text);
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);
// The part of the last path component (after the last '/', '\' or ':') from
// its last '.' to the end, the '.' included, lower-cased; empty without a '.'.
std::string FileExtensionLower(std::string_view fileName);

}  // namespace rompush
