// The steps of connecting that every system takes alike: the name looked up
// on a thread of its own by the deadline, each of its addresses tried in turn
// until one answers, and the reason for people when none does. The calls of
// each system that these steps use are declared below and live in
// tcp_socket_<platform>.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace rompush {

// One address of a name, copied out of the system's lookup result.
struct SocketAddress {
  int Family = 0;
  int SocketType = 0;
  int Protocol = 0;
  std::vector<unsigned char> Bytes;  // the system's socket address
};

// The addresses of a system's lookup result (its addrinfo list), in order.
template <typename AddrInfo>
std::vector<SocketAddress> CopyAddresses(const AddrInfo* list) {
  std::vector<SocketAddress> addresses;
  for (const AddrInfo* address = list; address != nullptr; address = address->ai_next) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(address->ai_addr);
    addresses.push_back({address->ai_family, address->ai_socktype, address->ai_protocol,
                         std::vector<unsigned char>(bytes, bytes + address->ai_addrlen)});
  }
  return addresses;
}

// Looks host up and connects to the first of its addresses that answers,
// all within timeoutMs: 0 with handle set to the connected socket, or the
// system error number with why set to a short reason for people.
int ConnectByName(const std::string& host, std::uint16_t port, int timeoutMs,
                  std::intptr_t& handle, std::string& why);

// The system's calls.

// The stream addresses of host and service (a port number), in the order to
// try them. 0, or the lookup's own result code with systemError the lookup
// thread's error number.
int LookUpAddresses(const std::string& host, const std::string& service,
                    std::vector<SocketAddress>& addresses, int& systemError);
// The error number and why for a lookup of host that gave code.
int LookupFailure(int code, int systemError, const std::string& host, std::string& why);
// A non-blocking socket connected to address by the deadline, with
// TCP_NODELAY: 0 with handle set, or the error number (the socket closed).
int ConnectAddress(const SocketAddress& address, std::chrono::steady_clock::time_point deadline,
                   std::intptr_t& handle);
int ConnectionRefusedError();
bool IsUnreachableError(int error);

}  // namespace rompush
