// Where --serve listens, and the Host names a request may give for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rompush {

inline constexpr std::uint16_t kDefaultServePort = 8731;
// Without a port the default one is taken, or the next free one of these many.
inline constexpr int kServePortsTried = 16;

struct ServeAddress {
  std::string Host = "127.0.0.1";  // an IP literal, without brackets
  std::uint16_t Port = kDefaultServePort;
  bool PortGiven = false;  // a port typed: that one or none (0: any free port)
  bool IsV6() const { return Host.find(':') != std::string::npos; }
  bool IsLoopback() const;
  bool IsWildcard() const { return Host == "0.0.0.0" || Host == "::"; }
  // "127.0.0.1:8731", "[::1]:8731": the address in a URL.
  std::string HostPort(std::uint16_t port) const;
};

// The value of --serve: empty (the default address), HOST, HOST:PORT, :PORT,
// [V6]:PORT or [V6]. HOST is an IP literal or "localhost" (the loopback): a
// name that the resolver could point elsewhere is refused. False with the
// reason in error.
[[nodiscard]] bool ParseServeAddress(std::string_view text, ServeAddress& address,
                                     std::string& error);

// The Host headers that name the served address on port: the address itself
// and "localhost" on the loopback; on a wildcard address any IP literal with
// the port (a literal cannot be rebound to another machine by DNS).
bool HostNamesServer(std::string_view host, const ServeAddress& address, std::uint16_t port);

}  // namespace rompush
