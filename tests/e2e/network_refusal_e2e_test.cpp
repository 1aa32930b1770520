// What a network server says when it will not serve, through the real
// ser2net: rfc2217:// to a raw port sends it nothing (its emulator would take
// the telnet bytes for commands) and names tcp://; a port in use has its
// words quoted, and over a raw port no -B or -S is advised.
#include <arpa/inet.h>
#include <sys/time.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "ser2net_fixture.h"
#include "sim_fixture.h"
#include "support/process.h"

namespace rompush::e2e {
namespace {

// A client of the server's accepter that holds the connection while it lives.
class HeldConnection {
 public:
  explicit HeldConnection(const std::string& url) {
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~HeldConnection() {
    if (fd_ >= 0) close(fd_);
  }
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;
  bool Connected() const { return connected_; }

  // True once the server serves this connection: another one is then told
  // that the port is in use (each probe waits up to 1 s for its answer).
  bool ServedBy(const std::string& url) const {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const HeldConnection probe(url);
      if (!probe.Connected()) return false;
      timeval wait{1, 0};
      setsockopt(probe.fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      std::string said;
      char buffer[256];
      for (ssize_t n; (n = recv(probe.fd_, buffer, sizeof buffer, 0)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(n));
        if (said.find("Port already in use") != std::string::npos) return true;
      }
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(NetworkRefusal, Rfc2217ToARawPortSendsNothingAndNamesTcp) {
  SimHarness sim({});
  Ser2net server(sim.Port(), /*chardelay=*/false);
  ASSERT_TRUE(server.Listening());
  const std::string url = server.Url("rfc2217", "tcp");
  const test::ProcessResult run = sim.Run({ProjectFile("examples/demo.hex"), "-C:" + url, "-E:6", "-W"});
  SimRun seen;
  sim.Finish(seen);
  EXPECT_EQ(run.ExitStatus, 201) << run.Stderr;
  EXPECT_NE(run.Stderr.find(url + ": the server said nothing within 2000 ms"), std::string::npos)
      << run.Stderr;
  EXPECT_NE(run.Stderr.find("then tcp://127.0.0.1:"), std::string::npos) << run.Stderr;
  EXPECT_EQ(seen.Record.Value("bytes-received"), "0") << seen.Record.Text;
}

TEST(NetworkRefusal, APortInUseIsQuotedAndARawPortGetsNoLineAdvice) {
  for (const char* scheme : {"rfc2217", "tcp"}) {
    SCOPED_TRACE(scheme);
    SimHarness sim({});
    Ser2net server(sim.Port(), /*chardelay=*/false);  // one connection at a time
    ASSERT_TRUE(server.Listening());
    const std::string url = server.Url(scheme);
    const HeldConnection other(url);
    ASSERT_TRUE(other.Connected());
    ASSERT_TRUE(other.ServedBy(url));
    const test::ProcessResult run =
        test::RunRompush({ProjectFile("examples/demo.hex"), "-C:" + url, "-E:6", "-W"});
    EXPECT_NE(run.ExitStatus, 0);
    EXPECT_NE(run.Stderr.find("saying 'Port already in use'"), std::string::npos) << run.Stderr;
    EXPECT_EQ(run.Stderr.find("(-B)"), std::string::npos) << run.Stderr;
  }
}

// Over a raw port the server owns the line: a refused block points at the
// server's line settings, never at -B or -S, which do nothing there.
TEST(NetworkRefusal, ARawPortsFailureAdvisesTheServersLineSettings) {
  SimHarness sim({"--fault", "block=1,nack"});
  Ser2net server(sim.Port(), /*chardelay=*/false);
  ASSERT_TRUE(server.Listening());
  const test::ProcessResult run =
      sim.Run({ProjectFile("examples/demo.hex"), "-C:" + server.Url("tcp"), "-E:6", "-W"});
  EXPECT_EQ(run.ExitStatus, 211);
  EXPECT_NE(run.Stderr.find("check the server's line settings"), std::string::npos) << run.Stderr;
  EXPECT_EQ(run.Stderr.find("(-B)"), std::string::npos) << run.Stderr;
}

}  // namespace
}  // namespace rompush::e2e
