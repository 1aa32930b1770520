#include "link/tls_first_word.h"

namespace rompush {
namespace {

// What the diagnostics quote of bytes a server sent where TLS was due.
constexpr std::size_t kQuotedBytes = 40;

}  // namespace

std::string PrintableText(const unsigned char* bytes, std::size_t count, std::size_t limit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t k = 0; k < count && k < limit; ++k) {
    const unsigned char c = bytes[k];
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      text.append("\\x").append(1, kHex[c >> 4]).append(1, kHex[c & 0xF]);
    }
  }
  return count > limit ? text + "..." : text;
}

std::string RecordFloodText(std::size_t bytes) {
  return "the server sent " + std::to_string(bytes) +
         " bytes of TLS records that carry no data (key updates, tickets or empty records) and "
         "kept sending: a flooding server";
}

std::string StoppedOrFailed(int error, const std::string& when) {
  return (error == StoppedError() ? "stopped " : "the connection failed ") + when;
}

int AwaitServerSilence(TcpSocket& socket, int waitMs, std::string& why) {
  unsigned char first[kQuotedBytes + 1];
  const Received got = socket.Receive(first, sizeof first, waitMs);
  if (got.Status == ReadStatus::Byte) {
    // Appended, not prepended: GCC 12 warns (-Wrestrict, a false positive) on
    // the insert at 0 that "literal" + std::string makes, at -O3 on 32-bit ARM.
    const std::string said =
        first[0] == 0xFF
            ? std::string("telnet negotiation")
            : std::string("'").append(PrintableText(first, got.Count, kQuotedBytes)).append("'");
    why = "the server spoke before the TLS handshake: it sent " + said +
          " (a plain port? then rfc2217:// or tcp://)";
    return ProtocolError();
  }
  if (got.Status == ReadStatus::Failed) {
    why = got.SystemError == ConnectionClosedError()
              ? "the server closed the connection before the TLS handshake"
              : StoppedOrFailed(got.SystemError, "before the TLS handshake");
    return got.SystemError;
  }
  return 0;
}

}  // namespace rompush
