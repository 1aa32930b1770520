// Text helpers shared by every layer: trimming, ASCII case, file extensions.
// They work on bytes; only ASCII letters change case.
#pragma once

#include <string>
#include <string_view>

namespace rompush {

// Every leading and trailing character with a code from 0 to 32 removed.
constexpr std::string_view TrimmedView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) {
    text.remove_prefix(1);
  }
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) {
    text.remove_suffix(1);
  }
  return text;
}
inline std::string TrimControlAndBlanks(std::string_view text) { return std::string(TrimmedView(text)); }

constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The UTF-8 byte-order mark (EF BB BF) that some editors write at the start
// of a text file.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr bool StartsWithUtf8ByteOrderMark(std::string_view text) {
  return text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark;
}

// The number after prefix (ASCII case ignored) when the rest is one to nine
// plain decimal digits ("COM7", "com007", "PTS12"), else -1. The one rule for
// the numbers in port names: COM<n> on every platform, PTS<n>.
long NumberAfterPrefix(std::string_view name, std::string_view prefix);

// The part of the last path component (after the last '/', '\' or ':') from
// its last '.' to the end, the '.' included, lower-cased; empty without a '.'.
std::string FileExtensionLower(std::string_view fileName);

}  // namespace rompush
