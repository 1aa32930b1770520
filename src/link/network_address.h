// Network serial ports named by URL: SCHEME://HOST:PORT with a scheme of the
// table in port_schemes.h (rfc2217://, tcp://, rfc2217+tls://, tls://). HOST
// is a name, an IPv4 address or [IPv6].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/port_schemes.h"

namespace rompush {

struct NetworkAddress {
  PortScheme Scheme;  // a row of the scheme table
  std::string Host;  // without the brackets of an IPv6 address
  std::uint16_t Port = 0;
};

// True when the name has the form of a URL ("scheme://..."): it names a
// network port, well formed or not, and never a device.
bool IsNetworkPortName(std::string_view name);

// Reads a network port name by its syntax alone (nothing is looked up or
// connected). False with the reason in error (one line that quotes the name)
// when it is not a port this program can reach.
bool ParseNetworkAddress(std::string_view name, NetworkAddress& address, std::string& error);

// "HOST:PORT" with brackets around an IPv6 address.
std::string HostAndPort(const NetworkAddress& address);

}  // namespace rompush
