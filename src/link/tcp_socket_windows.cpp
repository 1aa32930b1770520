// Winsock. Stop requests are a flag on Windows, so every wait runs in slices
// and looks at it between them.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/deadline.h"
#include "base/stop_request.h"
#include "link/tcp_connect.h"
#include "link/tcp_socket.h"

namespace rompush {
namespace {

using Clock = std::chrono::steady_clock;
// The longest single select, and so roughly the longest a stop request goes unnoticed during a
// wait.
constexpr int kSliceMs = 50;

bool StartWinsock() {
  // A static local is initialised once, even with several threads calling. The outcome is kept, so
  // a failed start is not tried again and later calls return false too.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Waits until s is readable (read) or writable (write) or has an error, at
// most waitMs, in slices. 1 ready, 0 timed out, -1 failed (error set).
int WaitFor(SOCKET s, bool read, int waitMs, int& error) {
  // A negative waitMs means no limit; the deadline is then never consulted, and only readiness, an
  // error or a stop request ends the loop.
  const bool limited = waitMs >= 0;
  const Clock::time_point deadline =
      limited ? Clock::now() + std::chrono::milliseconds(waitMs) : Clock::time_point::max();
  for (;;) {
    // Checked before every slice, so a pending stop wins even when waitMs is 0 or the socket is
    // already ready.
    if (StopRequested() != 0) {
      error = WSAEINTR;
      return -1;
    }
    // The last slice shrinks to what is left: a wait of 120 ms runs as about 50, 50 and 20 ms.
    const int slice = limited ? std::min(kSliceMs, MillisecondsUntil(deadline)) : kSliceMs;
    // select overwrites the sets with its result, so they are rebuilt for each slice.
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval time{slice / 1000, (slice % 1000) * 1000};
    // Winsock reports a failed non-blocking connect in the failed set, not as writable; without
    // that set a refused connection would look like a timeout. The first argument is ignored on
    // Windows.
    const int count = select(0, read ? &ready : nullptr, read ? nullptr : &ready, &failed, &time);
    if (count == SOCKET_ERROR) {
      error = WSAGetLastError();
      return -1;
    }
    if (count > 0) {
      return 1;
    }
    // Tested only after select, so a wait of 0 ms still polls the socket once.
    if (limited && MillisecondsUntil(deadline) == 0) {
      return 0;
    }
  }
}

}  // namespace

TcpSocket::TcpSocket() = default;

TcpSocket::~TcpSocket() { Close(); }

bool TcpSocket::IsOpen() const { return handle_ != -1; }

int TcpSocket::Close() {
  if (handle_ == -1) {
    return 0;
  }
  const SOCKET s = static_cast<SOCKET>(handle_);
  // Cleared before closing, so the object counts as closed even if closesocket fails, and a second
  // Close, such as the destructor's, does nothing.
  handle_ = -1;
  return closesocket(s) == 0 ? 0 : WSAGetLastError();
}

int TcpSocket::Connect(const std::string& host, std::uint16_t port, int timeoutMs,
                       std::string& why) {
  Close();
  if (!StartWinsock()) {
    why = "Winsock could not be started";
    return WSASYSNOTREADY;
  }
  return ConnectByName(host, port, timeoutMs, handle_, why);
}

int TcpSocket::Send(const char* data, std::size_t size, int stallLimitMs) {
  if (handle_ == -1) {
    return WSAENOTSOCK;
  }
  const SOCKET s = static_cast<SOCKET>(handle_);
  while (size > 0) {
    // Keeps the length within send's int parameter. If each piece is taken whole, 150000 bytes go
    // out as 65536, 65536 and 18928.
    const int piece = size > 65536 ? 65536 : static_cast<int>(size);
    const int sent = send(s, data, piece, 0);
    if (sent > 0) {
      data += sent;
      size -= static_cast<std::size_t>(sent);
      continue;
    }
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
      return error;
    }
    int waitError = 0;
    // The limit starts anew at each wait, so it bounds one stall and not the whole transfer, which
    // may take much longer while bytes keep moving.
    const int ready = WaitFor(s, false, stallLimitMs, waitError);
    if (ready == 0) {
      return WSAETIMEDOUT;
    }
    if (ready < 0) {
      return waitError;
    }
  }
  return 0;
}

Received TcpSocket::Receive(unsigned char* buffer, std::size_t size, int timeoutMs) {
  Received result;
  if (handle_ == -1) {
    // Status keeps its default, Failed, so the failure paths here set only the error number.
    result.SystemError = WSAENOTSOCK;
    return result;
  }
  const SOCKET s = static_cast<SOCKET>(handle_);
  const bool limited = timeoutMs >= 0;
  const Clock::time_point deadline =
      limited ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point::max();
  for (;;) {
    int error = 0;
    // Only the time still left is passed, so repeated rounds can't stretch the total past
    // timeoutMs.
    const int ready = WaitFor(s, true, limited ? MillisecondsUntil(deadline) : -1, error);
    if (ready == 0) {
      result.Status = ReadStatus::TimedOut;
      return result;
    }
    if (ready < 0) {
      result.SystemError = error;
      return result;
    }
    // Takes what has arrived, up to the cap; it does not wait for the buffer to fill, so callers
    // must go by Count.
    const int count =
        recv(s, reinterpret_cast<char*>(buffer), size > 65536 ? 65536 : static_cast<int>(size), 0);
    if (count > 0) {
      result.Status = ReadStatus::Byte;
      result.Count = static_cast<std::size_t>(count);
      return result;
    }
    if (count == 0) {
      result.SystemError = WSAECONNRESET;  // the server closed the connection
      return result;
    }
    error = WSAGetLastError();
    // WSAEWOULDBLOCK after a ready report means there was nothing to take after all, so the wait
    // resumes if time remains.
    if (error != WSAEWOULDBLOCK) {
      result.SystemError = error;
      return result;
    }
    if (limited && MillisecondsUntil(deadline) == 0) {
      result.Status = ReadStatus::TimedOut;
      return result;
    }
  }
}

int LookUpAddresses(const std::string& host, const std::string& service,
                    std::vector<SocketAddress>& addresses, int& systemError) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int result = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  systemError = result;
  if (result != 0) {
    return result;
  }
  addresses = CopyAddresses(list);
  freeaddrinfo(list);
  return 0;
}

int LookupFailure(int code, int /*systemError*/, const std::string& host, std::string& why) {
  why = "the name " + host + " was not found";
  return code;
}

int ConnectAddress(const SocketAddress& address, Clock::time_point deadline,
                   std::intptr_t& handle) {
  const SOCKET s = socket(address.Family, address.SocketType, address.Protocol);
  if (s == INVALID_SOCKET) {
    return WSAGetLastError();
  }
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  int error = 0;
  const auto* where = reinterpret_cast<const sockaddr*>(address.Bytes.data());
  if (connect(s, where, static_cast<int>(address.Bytes.size())) == SOCKET_ERROR) {
    error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      const int ready = WaitFor(s, false, MillisecondsUntil(deadline), error);
      if (ready == 0) {
        error = WSAETIMEDOUT;
      } else if (ready > 0) {
        int length = sizeof error;
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
      }
    }
  }
  if (error != 0) {
    closesocket(s);
    return error;
  }
  const BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  handle = static_cast<std::intptr_t>(s);
  return 0;
}

int ConnectionRefusedError() { return WSAECONNREFUSED; }
bool IsUnreachableError(int error) { return error == WSAENETUNREACH || error == WSAEHOSTUNREACH; }

int ConnectionClosedError() { return WSAECONNRESET; }
int TimedOutError() { return WSAETIMEDOUT; }
int StoppedError() { return WSAEINTR; }
int NotSupportedError() { return WSAEOPNOTSUPP; }
int ProtocolError() { return ERROR_INVALID_DATA; }

}  // namespace rompush
