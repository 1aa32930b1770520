/*
 * Cleans up and normalises text byte by byte, handing back new strings and leaving the viewed
 * input untouched.
 */
#include "cli/text_utils.h"

namespace rompush {
namespace {

// Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and be trimmed
// as blanks.
bool IsControlOrBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string TrimControl(std::string_view text) {
  while (!text.empty() && IsControlOrBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsControlOrBlank(text.back())) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

std::string ToUpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return result;
}

std::string ToLowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return result;
}

std::string FileExtensionLower(std::string_view fileName) {
  const std::size_t separator = fileName.find_last_of("/\\:");
  // Cutting off the directories first keeps their dots out: "a.b/rom" gives an empty result,
  // "a.b/rom.v1.HEX" gives ".hex".
  const std::string_view component =
      separator == std::string_view::npos ? fileName : fileName.substr(separator + 1);
  const std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos) {
    return {};
  }
  return ToLowerAscii(component.substr(dot));
}

}  // namespace rompush
