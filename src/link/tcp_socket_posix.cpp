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

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// What the lookup thread found.
struct Found {
  int Result = EAI_AGAIN;
  int Error = 0;  // with EAI_SYSTEM: the errno of the lookup's thread
  AddrInfoList List;
};

int Resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline,
            AddrInfoList& list, std::string& why) {
  auto found = std::make_shared<Found>();
  const auto lookup = [found, host, service = std::to_string(port)] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* addresses = nullptr;
    found->Result = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
    found->Error = errno;
    found->List.reset(addresses);
  };
  if (const LookupEnd end = RunLookup(lookup, host, deadline, why); end != LookupEnd::Finished) {
    return end == LookupEnd::Stopped ? EINTR : ETIMEDOUT;
  }
  if (found->Result != 0) {
    if (found->Result == EAI_SYSTEM) {
      why = "looking up the name " + host + " failed";
      return found->Error != 0 ? found->Error : EIO;
    }
    why = "the name " + host + " was not found (" + gai_strerror(found->Result) + ")";
    return found->Result == EAI_AGAIN ? EAGAIN : ENOENT;
  }
  list = std::move(found->List);
  return 0;
}

std::string ConnectReason(int error) {
  switch (error) {
    case ECONNREFUSED:
      return "connection refused (nothing listens on that port, or a firewall rejects it)";
    case ENETUNREACH:
    case EHOSTUNREACH:
      return "the host is unreachable";
    case ETIMEDOUT:
      return "no answer (connection timed out)";
    default:
      return "connecting failed";
  }
}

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
int ConnectOne(int fd, const addrinfo& address, Clock::time_point deadline) {
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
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
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  AddrInfoList list;
  if (const int error = Resolve(host, port, deadline, list, why); error != 0) {
    return error;
  }
  int lastError = EHOSTUNREACH;
  for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            address->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    lastError = ConnectOne(fd, *address, deadline);
    if (lastError == 0) {
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      handle_ = fd;
      return 0;
    }
    ::close(fd);
    if (lastError == EINTR || lastError == ETIMEDOUT) {
      break;  // the time is spent
    }
  }
  why = lastError == ETIMEDOUT
            ? "no answer within " + std::to_string(timeoutMs / 1000) + " s (connection timed out)"
            : ConnectReason(lastError);
  return lastError;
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

int ConnectionClosedError() { return ECONNRESET; }
int TimedOutError() { return ETIMEDOUT; }
int StoppedError() { return EINTR; }
int NotSupportedError() { return EOPNOTSUPP; }
int ProtocolError() { return EPROTO; }

}  // namespace rompush
