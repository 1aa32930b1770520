/*
 * Opens the TCP connection first and starts TLS over it when the scheme asks for it; tlsOn_, set
 * only after a successful handshake, then routes each Send and Receive to the session or to the
 * bare socket.
 */
#include "link/network_stream.h"

#include <chrono>

namespace rompush {

int NetworkStream::Open(const std::string& name, const NetworkAddress& address,
                        const TlsFiles& files, int connectMs, int handshakeMs, std::string& why) {
  Close();
  std::string reason;
  // Without TLS support the port is refused before any connection is made; Start runs on an
  // unconnected socket to supply the error number and the reason.
  if (address.Scheme.Tls && !TlsAvailable()) {
    TcpSocket unconnected;
    const int refused = tls_.Start(unconnected, address.Host, files, handshakeMs, 0, reason);
    why = name + ": " + reason;
    return refused;
  }
  const auto started = std::chrono::steady_clock::now();
  if (const int failure = socket_.Connect(address.Host, address.Port, connectMs, reason);
      failure != 0) {
    why = "cannot connect to " + HostAndPort(address) + " (port " + name + "): " + reason;
    return failure;
  }
  if (!address.Scheme.Tls) {
    return 0;
  }
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
  if (const int failure =
          tls_.Start(socket_, address.Host, files, handshakeMs, FirstWordWaitMs(tookMs), reason);
      failure != 0) {
    // The socket goes too, so that IsOpen() does not report a half-opened port.
    socket_.Close();
    why = name + ": " + reason;
    return failure;
  }
  tlsOn_ = true;
  return 0;
}

int NetworkStream::Close() {
  if (tlsOn_) {
    // TLS ends first, while the socket beneath it is still open.
    tls_.Close();
    tlsOn_ = false;
  }
  return socket_.Close();
}

int NetworkStream::Send(const char* data, std::size_t size, int stallLimitMs) {
  return tlsOn_ ? tls_.Send(data, size, stallLimitMs) : socket_.Send(data, size, stallLimitMs);
}

Received NetworkStream::Receive(unsigned char* buffer, std::size_t size, int timeoutMs) {
  return tlsOn_ ? tls_.Receive(buffer, size, timeoutMs) : socket_.Receive(buffer, size, timeoutMs);
}

}  // namespace rompush
