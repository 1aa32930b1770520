// rompush against servers that flood: a child process of the test listens on
// 127.0.0.1, takes one connection, sends its opening once and then its
// pattern without end. Every run must end with a report line and a reason on
// stderr, in bounded time and memory, however the flood looks.
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "hostile_server.h"
#include "sim_fixture.h"
#include "support/process.h"

namespace rompush::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConfirmationTimeoutMs = 1500;
[[maybe_unused]] constexpr long kPeakRssLimitKib = 16 * 1024;

std::string Repeated(const std::string& piece, std::size_t size) {
  std::string out;
  while (out.size() < size) {
    out += piece;
  }
  return out;
}

// The answers of a server that accepts binary, suppress-go-ahead and the COM
// port option.
std::string NegotiationAnswers() {
  return std::string("\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x03\xFF\xFD\x03\xFF\xFD\x2C", 15);
}

// The flooding server, a child process kept by its PID and killed and reaped
// by the destructor.
class FloodServer {
 public:
  FloodServer(const std::string& opening, const std::string& pattern) {
    const int listener = ListenOnLoopback(port_, 1);
    if (listener < 0) {
      return;
    }
    // Everything the child sends is made before fork: it only makes system calls.
    const std::string chunk = Repeated(pattern, 64 * 1024);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int connection = accept(listener, nullptr, nullptr);
      if (connection >= 0 && SendAll(connection, opening)) {
        while (SendAll(connection, chunk)) {
        }
      }
      _exit(0);
    }
    close(listener);
    if (pid_ < 0) {
      ADD_FAILURE() << "fork failed";
    }
  }
  ~FloodServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  FloodServer(const FloodServer&) = delete;
  FloodServer& operator=(const FloodServer&) = delete;

  std::string Url(const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }

 private:
  static bool SendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return false;
      sent += static_cast<std::size_t>(count);
    }
    return true;
  }

  int port_ = 0;
  pid_t pid_ = -1;
};

struct FloodCase {
  const char* Name;
  const char* Scheme;
  std::string Opening;
  std::string Pattern;
};

std::vector<FloodCase> FloodCases() {
  const std::string zeros(1, '\0');
  return {
      {"tcp_zeros", "tcp", "", zeros},
      {"rfc2217_zeros", "rfc2217", "", zeros},
      {"rfc2217_doubled_iac", "rfc2217", "", "\xFF\xFF"},
      // IAC SB COM-PORT-OPTION and never IAC SE: all of it is one subnegotiation.
      {"endless_subnegotiation", "rfc2217", "\xFF\xFA\x2C", zeros},
      // Data before and after the answers to our negotiation.
      {"data_during_negotiation", "rfc2217", Repeated(zeros, 16 * 1024) + NegotiationAnswers(),
       zeros},
      // WILL for an option we do not speak, again and again: declined once.
      {"repeated_option_request", "rfc2217", NegotiationAnswers(), "\xFF\xFB\x63"},
  };
}

// The case's name, so that the test's name is the same in every build.
void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.Name; }

class NetworkFlood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(NetworkFlood, EndsTheRunWithAReportLineInBoundedTimeAndMemory) {
  const FloodCase& flood = GetParam();
  FloodServer server(flood.Opening, flood.Pattern);
  const auto start = Clock::now();
  const test::ProcessResult run = test::RunRompush(
      {ProjectFile("examples/demo.hex"), "-C:" + server.Url(flood.Scheme), "-E:6", "-W", "-V",
       "-T:" + std::to_string(kConfirmationTimeoutMs)},
      std::chrono::milliseconds(kConfirmationTimeoutMs + 2000 + 10000));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  std::cout << "[ flood    ] " << flood.Name << ": " << took.count() << " ms, peak "
            << run.PeakRssKib << " KiB, exit " << run.ExitStatus << "\n";
  ASSERT_TRUE(run.Exited) << "still running after " << took.count() << " ms";
  EXPECT_NE(run.ExitStatus, 0);
  // Which exchange the flood hits depends on how the bytes come: the discard
  // before a command gives up on input that does not stop, or the command's
  // answer is a byte of the flood, or the flood holds no data and the answer
  // times out. Each is a failure with its report line.
  EXPECT_NE(run.Stdout.find("* Error "), std::string::npos) << run.Stdout;
  if (run.Stdout.find("Protocol error") != std::string::npos) {
    EXPECT_NE(run.Stderr.find("did not go quiet"), std::string::npos) << run.Stderr;
  }
#ifndef ROMPUSH_SANITIZED  // the address sanitizer keeps freed memory in quarantine
  EXPECT_LT(run.PeakRssKib, kPeakRssLimitKib);
#endif
}

INSTANTIATE_TEST_SUITE_P(Floods, NetworkFlood, ::testing::ValuesIn(FloodCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace rompush::e2e
