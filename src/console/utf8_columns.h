// Counting screen columns in UTF-8 text: one column per character (code point).
#pragma once

#include <cstddef>
#include <string_view>

namespace rompush {

// Number of characters in text. A byte that does not start a well-formed
// sequence counts as one character of its own.
std::size_t CountCharacters(std::string_view text);

// Byte length of the longest prefix of text holding at most maxChars
// characters; never ends inside a character.
std::size_t PrefixBytesForCharacters(std::string_view text, std::size_t maxChars);

}  // namespace rompush
