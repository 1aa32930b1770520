// The byte stream under a network port: a TCP connection, inside a TLS
// session when the port's scheme has TLS. The network back end sends and
// receives through it alike for every scheme.
#pragma once

#include <cstddef>
#include <string>

#include "link/line_settings.h"
#include "link/network_address.h"
#include "link/tcp_socket.h"
#include "link/tls_session.h"

namespace rompush {

class NetworkStream {
 public:
  // Connects to address and, for a TLS scheme, completes the handshake with
  // files, within connectMs and then handshakeMs. 0, or the system error
  // number with why set to one line for people that names the port (name,
  // as typed).
  int Open(const std::string& name, const NetworkAddress& address, const TlsFiles& files,
           int connectMs, int handshakeMs, std::string& why);
  bool IsOpen() const { return socket_.IsOpen(); }
  // The TLS session for people (empty without TLS).
  std::string TlsDescription() const { return tlsOn_ ? tls_.Description() : std::string(); }
  int Close();
  int Send(const char* data, std::size_t size, int stallLimitMs);
  Received Receive(unsigned char* buffer, std::size_t size, int timeoutMs);
  // Why the last Send or Receive failed inside TLS (empty otherwise); taken once.
  std::string TakeFailureText() { return tls_.TakeFailureText(); }

 private:
  TcpSocket socket_;
  TlsSession tls_;
  bool tlsOn_ = false;
};

}  // namespace rompush
