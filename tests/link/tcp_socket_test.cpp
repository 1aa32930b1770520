// The TCP socket of the network back end against a peer made by the test on
// 127.0.0.1 that takes nothing or goes away: the failures a real network
// serial server can cause end each call with their error, in bounded time.
#include "link/tcp_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace rompush {
namespace {

// A listening socket on 127.0.0.1 that never accepts: a connection to it is
// made by the kernel, and what is sent stays in its buffers until they fill.
class SilentListener {
 public:
  SilentListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 1), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::uint16_t Port() const { return port_; }
  // Takes the waiting connection and closes it at once.
  void AcceptAndClose() {
    const int connection = accept(fd_, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    close(connection);
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

TEST(TcpSocket, SendToAPeerThatTakesNothingFailsAfterItsStallLimit) {
  SilentListener peer;
  TcpSocket socket;
  std::string why;
  ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), 5000, why), 0) << why;
  // Far more than the buffers of both ends hold on loopback.
  const std::string bytes(64 * 1024 * 1024, 'x');
  EXPECT_EQ(socket.Send(bytes.data(), bytes.size(), 100), TimedOutError());
}

TEST(TcpSocket, ReceiveFromAPeerThatClosedIsConnectionClosed) {
  SilentListener peer;
  TcpSocket socket;
  std::string why;
  ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port(), 5000, why), 0) << why;
  peer.AcceptAndClose();
  unsigned char buffer[16];
  const Received received = socket.Receive(buffer, sizeof buffer, 5000);
  EXPECT_EQ(received.Status, ReadStatus::Failed);
  EXPECT_EQ(received.SystemError, ConnectionClosedError());
}

}  // namespace
}  // namespace rompush
