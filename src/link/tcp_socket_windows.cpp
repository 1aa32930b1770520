// Winsock. Stop requests are a flag on Windows, so every wait runs in slices
// and looks at it between them.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "base/deadline.h"
#include "base/stop_request.h"
#include "link/lookup_thread.h"
#include "link/tcp_socket.h"

namespace rompush {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 50;

bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// What the lookup thread found.
struct Found {
  int Result = WSATRY_AGAIN;
  AddrInfoList List;
};

int Resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline,
            AddrInfoList& list, std::string& why) {
  auto found = std::make_shared<Found>();
  const auto lookup = [found, host, service = std::to_string(port)] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    found->Result = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
    found->List.reset(addresses);
  };
  if (const LookupEnd end = RunLookup(lookup, host, deadline, why); end != LookupEnd::Finished) {
    return end == LookupEnd::Stopped ? WSAEINTR : WSAETIMEDOUT;
  }
  if (found->Result != 0) {
    why = "the name " + host + " was not found";
    return found->Result;
  }
  list = std::move(found->List);
  return 0;
}

std::string ConnectReason(int error) {
  switch (error) {
    case WSAECONNREFUSED:
      return "connection refused (nothing listens on that port, or a firewall rejects it)";
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
      return "the host is unreachable";
    case WSAETIMEDOUT:
      return "no answer (connection timed out)";
    default:
      return "connecting failed";
  }
}

// Waits until s is readable (read) or writable (write) or has an error, at
// most waitMs, in slices. 1 ready, 0 timed out, -1 failed (error set).
int WaitFor(SOCKET s, bool read, int waitMs, int& error) {
  const bool limited = waitMs >= 0;
  const Clock::time_point deadline =
      limited ? Clock::now() + std::chrono::milliseconds(waitMs) : Clock::time_point::max();
  for (;;) {
    if (StopRequested() != 0) {
      error = WSAEINTR;
      return -1;
    }
    const int slice = limited ? std::min(kSliceMs, MillisecondsUntil(deadline)) : kSliceMs;
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval time{slice / 1000, (slice % 1000) * 1000};
    const int count = select(0, read ? &ready : nullptr, read ? nullptr : &ready, &failed, &time);
    if (count == SOCKET_ERROR) {
      error = WSAGetLastError();
      return -1;
    }
    if (count > 0) {
      return 1;
    }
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
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  AddrInfoList list;
  if (const int error = Resolve(host, port, deadline, list, why); error != 0) {
    return error;
  }
  int lastError = WSAEHOSTUNREACH;
  for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
    const SOCKET s = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (s == INVALID_SOCKET) {
      lastError = WSAGetLastError();
      continue;
    }
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    lastError = 0;
    if (connect(s, address->ai_addr, static_cast<int>(address->ai_addrlen)) == SOCKET_ERROR) {
      lastError = WSAGetLastError();
      if (lastError == WSAEWOULDBLOCK) {
        const int ready = WaitFor(s, false, MillisecondsUntil(deadline), lastError);
        if (ready == 0) {
          lastError = WSAETIMEDOUT;
        } else if (ready > 0) {
          int error = 0;
          int length = sizeof error;
          getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
          lastError = error;
        }
      }
    }
    if (lastError == 0) {
      const BOOL on = TRUE;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      handle_ = static_cast<std::intptr_t>(s);
      return 0;
    }
    closesocket(s);
    if (lastError == WSAEINTR || lastError == WSAETIMEDOUT) {
      break;
    }
  }
  why = lastError == WSAETIMEDOUT
            ? "no answer within " + std::to_string(timeoutMs / 1000) + " s (connection timed out)"
            : ConnectReason(lastError);
  return lastError;
}

int TcpSocket::Send(const char* data, std::size_t size, int stallLimitMs) {
  if (handle_ == -1) {
    return WSAENOTSOCK;
  }
  const SOCKET s = static_cast<SOCKET>(handle_);
  while (size > 0) {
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
    result.SystemError = WSAENOTSOCK;
    return result;
  }
  const SOCKET s = static_cast<SOCKET>(handle_);
  const bool limited = timeoutMs >= 0;
  const Clock::time_point deadline =
      limited ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point::max();
  for (;;) {
    int error = 0;
    const int ready = WaitFor(s, true, limited ? MillisecondsUntil(deadline) : -1, error);
    if (ready == 0) {
      result.Status = ReadStatus::TimedOut;
      return result;
    }
    if (ready < 0) {
      result.SystemError = error;
      return result;
    }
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

int ConnectionClosedError() { return WSAECONNRESET; }
int TimedOutError() { return WSAETIMEDOUT; }
int StoppedError() { return WSAEINTR; }
int NotSupportedError() { return WSAEOPNOTSUPP; }
int ProtocolError() { return ERROR_INVALID_DATA; }

}  // namespace rompush
