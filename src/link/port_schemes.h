// The schemes of network port names, one table: each row is a scheme's name,
// its layers (telnet with the COM port option or raw bytes; TLS or not) and
// its default port number, if it has one. A new form of network port is one
// row here and, where its layers are new, their code in the network back end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rompush {

struct PortScheme {
  std::string_view Name;  // as typed before "://", lower case
  bool Telnet = false;    // RFC 2217: telnet with the COM port control option
  bool Tls = false;       // inside a TLS session with a checked server
  std::uint16_t DefaultPort = 0;  // 0: the port number must be given

  bool operator==(const PortScheme&) const = default;
};

std::span<const PortScheme> PortSchemes();

// The row of a scheme, its name in any case; nullptr for a scheme not in the table.
const PortScheme* FindPortScheme(std::string_view name);

// "rfc2217://HOST:PORT, ... or tls://HOST:PORT": every form, for messages.
std::string PortSchemeForms();

}  // namespace rompush
