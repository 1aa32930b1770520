// Servers that misbehave while rompush opens a network port, each a child
// process of the test on 127.0.0.1 that takes one connection: silent ones
// (a raw port, a TLS server that never answers), TLS servers that refuse in
// a given way or flood, and a delay proxy that stands for a tunnel (ssh -L:
// it accepts at once and reaches the server only after its own way there).
// The test waits for the moment a server reaches its phase (Reached), never
// for a fixed time. The destructor kills and reaps the child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace rompush::e2e {

// A listening socket on 127.0.0.1 at a free port (set in port); -1 (a test
// failure added) when there is none.
int ListenOnLoopback(int& port, int backlog);

enum class HostileMode {
  Silent,              // accepts, sends nothing, never closes
  ReadThenSilent,      // takes the client's first bytes (a ClientHello), answers nothing
  ReadThenClose,       // takes the client's first bytes and closes
  Zeros,               // sends zero bytes without end
  FullBacklog,         // never accepts: a connect waits in SYN_SENT
  // The TLS modes, last (the server's TLS is set up for these).
  TlsThenSilent,       // the TLS 1.3 handshake, no tickets, then nothing
  TlsKeyUpdateFlood,   // the TLS 1.3 handshake with its tickets, then key updates without end
  TlsKeyUpdateFloodNoTickets,  // as TlsKeyUpdateFlood, but without tickets
  TlsNoSharedCipher,   // TLS 1.2 with a cipher suite no client offers
  TlsRequiresClientCertificate,  // TLS 1.3, a client certificate required
};

class HostileServer {
 public:
  // cert and key: the server's for the TLS modes.
  HostileServer(HostileMode mode, const std::string& cert = "", const std::string& key = "");
  ~HostileServer();
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& scheme, const std::string& host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(port_);
  }
  // True once the server has reached its phase (taken the connection, read
  // the first bytes, finished the handshake; FullBacklog: a connection waits
  // in SYN_SENT), false when the deadline passes first.
  bool Reached(std::chrono::milliseconds deadline);

 private:
  HostileMode mode_;
  int port_ = 0;
  int listener_ = -1;
  int reached_ = -1;  // the read end of the child's "phase reached" pipe
  int held_ = -1;     // FullBacklog: the connection that fills the queue
  pid_t pid_ = -1;
};

// Takes one connection and, delayMs after it, connects to 127.0.0.1:target
// and relays both ways; what the client sends meanwhile waits in the proxy.
class DelayProxy {
 public:
  DelayProxy(int target, int delayMs);
  ~DelayProxy();
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;
  int Port() const { return port_; }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace rompush::e2e
