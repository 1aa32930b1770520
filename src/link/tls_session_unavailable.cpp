// A build without a TLS library (a cross build without its architecture's
// OpenSSL): the TLS schemes are refused with the reason, before anything is
// connected.
#include "link/tls_session.h"

namespace rompush {

bool TlsAvailable() { return false; }

struct TlsSession::State {};

TlsSession::TlsSession() = default;
TlsSession::~TlsSession() = default;

int TlsSession::Start(TcpSocket&, const std::string&, const TlsFiles&, int, int, std::string& why) {
  why = "this build of rompush has no TLS; rfc2217+tls:// and tls:// need a build with OpenSSL "
        "(the Linux and Raspberry Pi builds; SChannel on Windows)";
  return NotSupportedError();
}

bool TlsSession::IsOpen() const { return false; }
std::string TlsSession::Description() const { return {}; }
void TlsSession::Close() {}
int TlsSession::Send(const char*, std::size_t, int) { return NotSupportedError(); }
Received TlsSession::Receive(unsigned char*, std::size_t, int) {
  return Received{ReadStatus::Failed, 0, NotSupportedError()};
}
std::string TlsSession::TakeFailureText() { return {}; }

}  // namespace rompush
