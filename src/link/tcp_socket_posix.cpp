#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

// Waits until fd is writable (or has an error that the next call on it
// reports), by the deadline and until a stop request. 0, EINTR on a stop,
// ETIMEDOUT, or poll's error number.
int WaitWritable(int fd, Clock::time_point deadline) {
  pollfd waiters[2] = {{fd, POLLOUT, 0}, {StopWakeDescriptor(), POLLIN, 0}};
  for (;;) {
    if (StopRequested() != 0) {
      return EINTR;
    }
    const int ready = ::poll(waiters, 2, MillisecondsUntil(deadline));
    if (ready == 0) {
      return ETIMEDOUT;
    }
    if (ready < 0 && errno != EINTR) {
      return errno;
    }
    if (ready > 0 && waiters[0].revents != 0) {
      return 0;  // otherwise the stop descriptor: the loop's check ends the wait
    }
  }
}

// Connects fd to address by the deadline. 0 or the error number.
int ConnectOne(int fd, const SocketAddress& address, Clock::time_point deadline) {
  const auto* where = reinterpret_cast<const sockaddr*>(address.Bytes.data());
  if (::connect(fd, where, static_cast<socklen_t>(address.Bytes.size())) == 0) {
    return 0;
  }
  if (errno != EINPROGRESS && errno != EINTR) {
    return errno;
  }
  if (const int waited = WaitWritable(fd, deadline); waited != 0) {
    return waited;
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return errno;
  }
  return error;
}

}  // namespace

TcpSocket::TcpSocket() = default;

TcpSocket::~TcpSocket() { Close(); }

bool TcpSocket::IsOpen() const { return handle_ >= 0; }

int TcpSocket::Close() {
  if (handle_ < 0) {
    return 0;
  }
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  return ::close(fd) == 0 ? 0 : errno;
}

int TcpSocket::Connect(const std::string& host, std::uint16_t port, int timeoutMs,
                       std::string& why) {
  Close();
  return ConnectByName(host, port, timeoutMs, handle_, why);
}

int TcpSocket::Send(const char* data, std::size_t size, int stallLimitMs) {
  if (handle_ < 0) {
    return EBADF;
  }
  const int fd = static_cast<int>(handle_);
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent > 0) {
      data += sent;
      size -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return errno == EPIPE ? ECONNRESET : errno;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(stallLimitMs);
    if (const int waited = WaitWritable(fd, deadline); waited != 0) {
      return waited;
    }
  }
  return 0;
}

Received TcpSocket::Receive(unsigned char* buffer, std::size_t size, int timeoutMs) {
  Received result;
  if (handle_ < 0) {
    result.SystemError = EBADF;
    return result;
  }
  const int fd = static_cast<int>(handle_);
  const bool limited = timeoutMs >= 0;
  const Clock::time_point deadline =
      limited ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point::max();
  // Besides the socket: the stop request's wake-up, and the report's pipe
  // (its reader going away shows as an error on our end of it).
  pollfd waiters[3] = {
      {fd, POLLIN, 0}, {StopWakeDescriptor(), POLLIN, 0}, {WatchedWriteDescriptor(), 0, 0}};
  int waitMs = limited ? timeoutMs : -1;
  for (;;) {
    if (StopRequested() != 0) {
      result.SystemError = EINTR;
      return result;
    }
    const int ready = ::poll(waiters, 3, waitMs);
    if (ready > 0 && (waiters[2].revents & (POLLERR | POLLHUP)) != 0) {
      WatchedReaderGone();
      waiters[2].fd = -1;
    }
    if (ready == 0) {
      result.Status = ReadStatus::TimedOut;
      return result;
    }
    if (ready > 0 && waiters[0].revents != 0) {
      const ssize_t count = ::recv(fd, buffer, size, 0);
#ifdef TCP_QUICKACK
      // Acknowledged at once, not up to 40 ms later: a server that sends its
      // answer to a request and then the emulator's byte in two small
      // segments (with Nagle's algorithm on, as ser2net has it by default)
      // holds the second one back until the first is acknowledged.
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
      if (count > 0) {
        result.Status = ReadStatus::Byte;
        result.Count = static_cast<std::size_t>(count);
        return result;
      }
      if (count == 0) {
        result.SystemError = ECONNRESET;  // the server closed the connection
        return result;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        result.SystemError = errno;
        return result;
      }
    } else if (ready < 0 && errno != EINTR) {
      result.SystemError = errno;
      return result;
    }
    if (limited) {
      waitMs = MillisecondsUntil(deadline);
    }
  }
}

int LookUpAddresses(const std::string& host, const std::string& service,
                    std::vector<SocketAddress>& addresses, int& systemError) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  const int result = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  systemError = errno;
  if (result != 0) {
    return result;
  }
  addresses = CopyAddresses(list);
  freeaddrinfo(list);
  return 0;
}

int LookupFailure(int code, int systemError, const std::string& host, std::string& why) {
  if (code == EAI_SYSTEM) {
    why = "looking up the name " + host + " failed";
    return systemError != 0 ? systemError : EIO;
  }
  why = "the name " + host + " was not found (" + gai_strerror(code) + ")";
  return code == EAI_AGAIN ? EAGAIN : ENOENT;
}

int ConnectAddress(const SocketAddress& address, Clock::time_point deadline,
                   std::intptr_t& handle) {
  const int fd = ::socket(address.Family, address.SocketType | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          address.Protocol);
  if (fd < 0) {
    return errno;
  }
  if (const int error = ConnectOne(fd, address, deadline); error != 0) {
    ::close(fd);
    return error;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  handle = fd;
  return 0;
}

int ConnectionRefusedError() { return ECONNREFUSED; }
bool IsUnreachableError(int error) { return error == ENETUNREACH || error == EHOSTUNREACH; }

int ConnectionClosedError() { return ECONNRESET; }
int TimedOutError() { return ETIMEDOUT; }
int StoppedError() { return EINTR; }
int NotSupportedError() { return EOPNOTSUPP; }
int ProtocolError() { return EPROTO; }

}  // namespace rompush
