#include "link/network_stream.h"

namespace rompush {

int NetworkStream::Open(const std::string& name, const NetworkAddress& address,
                        const TlsFiles& files, int connectMs, int handshakeMs, std::string& why) {
  Close();
  std::string reason;
  if (address.Scheme.Tls && !TlsAvailable()) {
    TcpSocket unconnected;
    const int refused = tls_.Start(unconnected, address.Host, files, handshakeMs, reason);
    why = name + ": " + reason;
    return refused;
  }
  if (const int failure = socket_.Connect(address.Host, address.Port, connectMs, reason);
      failure != 0) {
    why = "cannot connect to " + HostAndPort(address) + " (port " + name + "): " + reason;
    return failure;
  }
  if (!address.Scheme.Tls) {
    return 0;
  }
  if (const int failure = tls_.Start(socket_, address.Host, files, handshakeMs, reason);
      failure != 0) {
    socket_.Close();
    why = name + ": " + reason;
    return failure;
  }
  tlsOn_ = true;
  return 0;
}

int NetworkStream::Close() {
  if (tlsOn_) {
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
