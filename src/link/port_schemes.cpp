#include "link/port_schemes.h"

#include <array>

#include "base/text.h"

namespace rompush {
namespace {

// ser2net's accepters: telnet(rfc2217),tcp / tcp / telnet(rfc2217),ssl,tcp /
// ssl,tcp. None of them has a port number of its own.
constexpr std::array kSchemes = {
    PortScheme{"rfc2217", true, false, 0},
    PortScheme{"tcp", false, false, 0},
    PortScheme{"rfc2217+tls", true, true, 0},
    PortScheme{"tls", false, true, 0},
};

}  // namespace

std::span<const PortScheme> PortSchemes() { return kSchemes; }

const PortScheme* FindPortScheme(std::string_view name) {
  const std::string lower = ToLowerAscii(name);
  for (const PortScheme& scheme : kSchemes) {
    if (scheme.Name == lower) {
      return &scheme;
    }
  }
  return nullptr;
}

std::string PortSchemeForms() {
  std::string forms;
  for (std::size_t k = 0; k < kSchemes.size(); ++k) {
    forms.append(k == 0 ? "" : k + 1 == kSchemes.size() ? " or " : ", ")
        .append(kSchemes[k].Name)
        .append(kSchemes[k].DefaultPort != 0 ? "://HOST[:PORT]" : "://HOST:PORT");
  }
  return forms;
}

}  // namespace rompush
