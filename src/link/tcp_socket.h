// A TCP connection to a network serial server: connect with a time bound,
// TCP_NODELAY (one small exchange must never wait for Nagle's algorithm and
// a delayed ACK), and bounded sends and receives that end at once on a stop
// request. The code of each system lives in tcp_socket_<platform>.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/serial_port.h"

namespace rompush {

struct Received {
  ReadStatus Status = ReadStatus::Failed;  // Byte: Count bytes arrived
  std::size_t Count = 0;
  int SystemError = 0;  // Failed: ConnectionClosedError() when the server closed
};

class TcpSocket {
 public:
  TcpSocket();
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Resolves host and connects to the first address that answers, all within
  // timeoutMs. 0, or the system error number with why set to a short reason
  // for people ("the name was not found", "connection refused", ...).
  int Connect(const std::string& host, std::uint16_t port, int timeoutMs, std::string& why);
  bool IsOpen() const;
  int Close();
  // Hands all bytes to the connection. Fails with TimedOutError() when the
  // server takes nothing for stallLimitMs.
  int Send(const char* data, std::size_t size, int stallLimitMs);
  // Waits at most timeoutMs (0: not at all; kNoTimeLimit: no limit) for bytes
  // and takes up to size of them.
  Received Receive(unsigned char* buffer, std::size_t size, int timeoutMs);

 private:
  std::intptr_t handle_ = -1;
};

// System error numbers of this system for the network back end's failures.
int ConnectionClosedError();
int TimedOutError();
// A wait ended by a stop request (base/stop_request.h).
int StoppedError();
int NotSupportedError();
// The server sent what no client can use (a flood, more than is ever held).
int ProtocolError();

}  // namespace rompush
