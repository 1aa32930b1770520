// Counting screen columns in UTF-8 text: one column per character (code point).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rompush {

// Number of characters in text. A byte that does not start a well-formed
// sequence counts as one character of its own.
std::size_t CountCharacters(std::string_view text);

// The text as it may reach a terminal: printable ASCII and well-formed UTF-8
// stay as they are; every C0 control byte (line ends included), DEL, C1
// control (U+0080..U+009F) and byte of malformed UTF-8 (overlong forms,
// surrogates, stray or missing continuation bytes) becomes one '?', so that
// no escape sequence runs and every character takes one column.
std::string ShownSafely(std::string_view text);

// Byte length of the longest prefix of text holding at most maxChars
// characters; never ends inside a character.
std::size_t PrefixBytesForCharacters(std::string_view text, std::size_t maxChars);

}  // namespace rompush
