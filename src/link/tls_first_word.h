// What every TLS back end does the same way before and around its handshake:
// waiting for a server that speaks first (a TLS server never does, a telnet
// server always does, and then no byte is sent to it), and quoting the
// server's text in a diagnostic line.
#pragma once

#include <cstddef>
#include <string>

#include "link/tcp_socket.h"

namespace rompush {

// Waits waitMs on socket. 0 when the server said nothing; otherwise the
// error, with why set to one line (what the server sent, or that it closed).
int AwaitServerSilence(TcpSocket& socket, int waitMs, std::string& why);

// Text from the server for a diagnostic line: printable ASCII as it is, every
// other byte as \xNN, at most limit bytes ("..." after a longer one).
std::string PrintableText(const unsigned char* bytes, std::size_t count, std::size_t limit);

// Bytes of records without data (key updates, tickets, empty records) that
// one wait of a session takes at most: a server sends a few hundred bytes of
// them in a whole session; more is a flood, which ends the session.
inline constexpr std::size_t kRecordFloodBytes = 64 * 1024;
std::string RecordFloodText(std::size_t bytes);

// A failed receive that is not the server's close: a stop request, or the
// connection's own failure; when says in which step.
std::string StoppedOrFailed(int error, const std::string& when);

}  // namespace rompush
