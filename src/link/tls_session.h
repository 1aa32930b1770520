// TLS over a connected TcpSocket: the handshake with the server's certificate
// checked against a CA file or the system's trust store and against the host
// name or IP address the port names, a client certificate where one is given,
// and then sends and receives of the plain bytes with the same bounds and
// stop request as the socket's own. Verification cannot be turned off.
// The library's code is in tls_session_openssl.cpp (OpenSSL) and
// tls_session_windows.cpp (SChannel); a build without a TLS library takes
// tls_session_unavailable.cpp, whose Start refuses.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "link/line_settings.h"
#include "link/tcp_socket.h"

namespace rompush {

// False in a build without a TLS library: the TLS schemes are refused there.
bool TlsAvailable();

class TlsSession {
 public:
  TlsSession();
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // The handshake over socket (connected, kept by the caller, outliving the
  // session), done within timeoutMs. Before any byte of its own it waits
  // firstWordMs for the server to speak first: a TLS server never does, a
  // telnet server always does, and then no byte is sent to it. 0, or a
  // system error number with why set to one line for people: which
  // certificate, which name, what the server said.
  int Start(TcpSocket& socket, const std::string& host, const TlsFiles& files, int timeoutMs,
            int firstWordMs, std::string& why);
  bool IsOpen() const;
  // The session for people: the protocol version, the cipher and the
  // server certificate's subject, as far as the library tells them.
  std::string Description() const;
  // Sends close_notify (best effort) and forgets the session; the socket
  // stays the caller's to close.
  void Close();
  // As TcpSocket's, for the plain bytes inside the session. A failure of
  // the session itself (an alert from the server, a broken record) sets
  // FailureText().
  int Send(const char* data, std::size_t size, int stallLimitMs);
  Received Receive(unsigned char* buffer, std::size_t size, int timeoutMs);
  // Why the last Send or Receive failed in the session, empty when it did
  // not fail there; taken once.
  std::string TakeFailureText();

  struct State;  // the library's, defined beside its code

 private:
  std::unique_ptr<State> state_;
};

// What a server that closes the connection after the handshake without a
// word most likely did: it requires a client certificate and had none, or
// did not know the one given (certFile).
inline std::string ClientRefusedText(const std::string& certFile) {
  return certFile.empty()
             ? "as a server does that requires a client certificate (--tls-cert FILE --tls-key FILE)"
             : "as a server does that does not accept the client certificate " + certFile;
}

// How long a session waits for a server that speaks first before its
// ClientHello goes out: a plain port takes the ClientHello's bytes as
// commands. The time connecting took is no measure of the server's distance:
// a tunnel (ssh -L) accepts at once and passes the server's first bytes on
// only after its own way to the server. So the wait is kFirstWordMinMs in
// any case, which covers a server whose first bytes come up to that long
// after the connection, and four times the connect time beyond it for a far
// server, at most kFirstWordMaxMs.
inline constexpr int kFirstWordMinMs = 500;
inline constexpr int kFirstWordMaxMs = 2000;
constexpr int FirstWordWaitMs(long long connectMs) {
  const long long wait = kFirstWordMinMs + 4 * connectMs;
  return wait < kFirstWordMaxMs ? static_cast<int>(wait) : kFirstWordMaxMs;
}

}  // namespace rompush
