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
  const std::size_t separator = fileName.find_last_of("/\\:");
  const std::string_view component =
      separator == std::string_view::npos ? fileName : fileName.substr(separator + 1);
  const std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos) {
    return {};
  }
  return ToLowerAscii(component.substr(dot));
}

}  // namespace rompush
