// The real ser2net (Debian's package, installed by tools/deps.sh test) in
// front of a simulator's pseudo-terminal: the test writes its config on
// 127.0.0.1 with free ports, a telnet(rfc2217) and a raw accepter (and with
// TLS the same two inside its ssl gensio), starts it, waits until it
// listens, and stops it again.
#pragma once

#include <memory>
#include <string>

#include "support/process.h"

namespace rompush::e2e {

// The server's side of TLS: its certificate and key, and for clientauth the
// folder of the client certificates it knows (<AuthDir>/<CN>/allowed_certs).
struct Ser2netTls {
  std::string Cert;
  std::string Key;
  std::string AuthDir;  // empty: no client certificate asked for
};

class Ser2net {
 public:
  // simPort: "PTS<n>". chardelay: ser2net's default of holding bytes from the
  // serial side for a moment (labgrid's exporter keeps it), or off. tls: two
  // more accepters, rfc2217+tls and tls. ipv6: every accepter on ::1 in
  // place of 127.0.0.1 (Listening() is false where there is no ::1).
  explicit Ser2net(const std::string& simPort, bool chardelay = true,
                   const Ser2netTls* tls = nullptr, bool ipv6 = false);
  ~Ser2net();
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  bool Listening() const { return listening_; }
  // "rfc2217://127.0.0.1:N", "tcp://127.0.0.1:M", ...: the accepter of the
  // scheme, or (accepter given) that scheme to the accepter of another.
  std::string Url(const std::string& scheme, const std::string& accepter = "") const;

 private:
  test::TempDir dir_;
  int rfc2217Port_ = 0;
  int rawPort_ = 0;
  int rfc2217TlsPort_ = 0;  // 0: no TLS accepters
  int tlsPort_ = 0;
  std::string host_ = "127.0.0.1";  // as the URLs name it
  bool listening_ = false;
  std::unique_ptr<test::StartedProcess> process_;
};

}  // namespace rompush::e2e
