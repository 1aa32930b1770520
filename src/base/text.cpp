/*
 * Byte-wise ASCII helpers that go through UpperAscii and LowerAscii, so bytes above 127 stay as
 * they are and the locale has no influence.
 */
#include "base/text.h"

namespace rompush {

std::string ToUpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    c = UpperAscii(c);
  }
  return result;
}

std::string ToLowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    c = LowerAscii(c);
  }
  return result;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) {
      return false;
    }
  }
  return true;
}

std::string FileExtensionLower(std::string_view fileName) {
  // Only the last component is searched, so a dot in a folder name does not count: "out.d/rom"
  // gives an empty result, "out.d/rom.BIN" gives ".bin".
  const std::size_t separator = fileName.find_last_of("/\\:");
  const std::string_view component =
      separator == std::string_view::npos ? fileName : fileName.substr(separator + 1);
  const std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos) {
    return {};
  }
  return ToLowerAscii(component.substr(dot));
}

long NumberAfterPrefix(std::string_view name, std::string_view prefix) {
  // Nine digits at most keep the value within 999999999, which fits a 32-bit long. A bare prefix
  // such as "COM" has no digits and fails the first test.
  if (name.size() <= prefix.size() || name.size() - prefix.size() > 9 ||
      !EqualsIgnoringAsciiCase(name.substr(0, prefix.size()), prefix)) {
    return -1;
  }
  long value = 0;
  for (char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') {
      return -1;
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace rompush
