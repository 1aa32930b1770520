#include "link/certificate_name.h"

#include <algorithm>

#include "base/text.h"

namespace rompush {
namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Where the pattern's "*" is when it is one the rules allow; npos otherwise
// (the pattern is then compared as it stands).
std::size_t ValidStar(std::string_view pattern) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos || pattern.find('*', star + 1) != std::string_view::npos) {
    return std::string_view::npos;
  }
  const std::size_t labelEnd = pattern.find('.');
  if (labelEnd == std::string_view::npos || star > labelEnd) {
    return std::string_view::npos;  // not in the first label
  }
  const std::string_view label = pattern.substr(0, labelEnd);
  if (star != 0 && star + 1 != label.size()) {
    return std::string_view::npos;  // inside the label: "f*o"
  }
  if (label.size() >= 4 && EqualIgnoringCase(label.substr(0, 4), "xn--")) {
    return std::string_view::npos;
  }
  const std::string_view rest = pattern.substr(labelEnd + 1);
  const std::size_t dots = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '.'));
  if (dots < 1 || rest.empty() || rest.front() == '.' || rest.back() == '.') {
    return std::string_view::npos;  // fewer than two labels after it
  }
  return star;
}

}  // namespace

bool CertificateNameMatches(std::string_view pattern, std::string_view host) {
  const std::size_t star = ValidStar(pattern);
  if (star == std::string_view::npos) {
    return EqualIgnoringCase(pattern, host);
  }
  const std::string_view prefix = pattern.substr(0, star);
  const std::string_view suffix = pattern.substr(star + 1);
  if (host.size() < prefix.size() + suffix.size()) {
    return false;
  }
  const std::string_view stood = host.substr(prefix.size(), host.size() - prefix.size() - suffix.size());
  return EqualIgnoringCase(host.substr(0, prefix.size()), prefix) &&
         EqualIgnoringCase(host.substr(host.size() - suffix.size()), suffix) &&
         stood.find('.') == std::string_view::npos;
}

}  // namespace rompush
