// A run stopped by a signal (or by its report's reader going away) in the
// middle of a transfer: the port is released as on any failure, the report
// ends with its closing star line and no CRC line, stderr says
// "rompush: interrupted", the exit status is 128 + the signal, and the next
// download on the same port works.
//
// These runs are made as root here: a non-root user would show the exclusive
// flag left behind as "Failure open COM-Port." on the second run. Instead the
// flag itself is read (TIOCGEXCL), which root can do on any pseudo-terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_fixture.h"
#include "support/process.h"

namespace rompush::e2e {
namespace {

constexpr char kStar[] =
    "***************************************************************************\n";

// The exclusive-use flag of the pseudo-terminal behind port "PTS<n>".
int ExclusiveFlag(const std::string& port) {
  const std::string device = "/dev/pts/" + port.substr(3);
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  int flag = -1;
  if (ioctl(fd, TIOCGEXCL, &flag) != 0) {
    flag = -1;
  }
  close(fd);
  return flag;
}

class InterruptE2e : public testing::TestWithParam<int> {};

TEST_P(InterruptE2e, StopsMidTransferAndReleasesThePort) {
  const int signalNumber = GetParam();
  test::TempDir dir;
  const std::string image = dir.File("image.bin");
  const std::vector<unsigned char> bytes = PatternBytes(65536, 7);
  test::WriteFileBytes(image, std::string(bytes.begin(), bytes.end()));
  SimHarness sim({});
  PortCloseWatch watch(sim.Port());

  // A character transfer of 64 KiB takes seconds: the signal lands in it.
  test::StartedProcess run(ROMPUSH_BIN, {image, "-C:" + sim.Port(), "-E:6", "-O:0"});
  ASSERT_TRUE(run.WaitForStdout("EPROM Type 27512 aktiv", std::chrono::seconds(10)));
  if (signalNumber == SIGPIPE) {
    run.CloseStdout();
  } else {
    run.Signal(signalNumber);
  }
  const test::ProcessResult stopped = run.Finish(std::chrono::seconds(10));

  ASSERT_TRUE(stopped.Exited) << "ended by signal " << stopped.Signal;
  EXPECT_EQ(stopped.ExitStatus, 128 + signalNumber);
  // A closed stdout is nobody's Ctrl-C: stderr says what happened.
  // A signal: where the transfer stopped and what the emulator holds now.
  if (signalNumber == SIGPIPE) {
    EXPECT_EQ(stopped.Stderr,
              "rompush: stopped: the reader of the report went away (stdout was closed)\n");
  } else {
    EXPECT_EQ(stopped.Stderr.rfind("rompush: interrupted: stopped at ", 0), 0u) << stopped.Stderr;
    EXPECT_NE(stopped.Stderr.find("its emulation was not started\n"), std::string::npos)
        << stopped.Stderr;
  }
  if (signalNumber != SIGPIPE) {
    EXPECT_EQ(stopped.Stdout.find("CRC16"), std::string::npos);
    ASSERT_GE(stopped.Stdout.size(), sizeof kStar - 1);
    EXPECT_EQ(stopped.Stdout.substr(stopped.Stdout.size() - (sizeof kStar - 1)), kStar);
  }
  EXPECT_EQ(ExclusiveFlag(sim.Port()), 0);

  // The character rompush sent as the signal came may still be unread; once
  // the simulator has cleared the line it was taken as the stopped
  // connection's, and cannot reach the next run's.
  ASSERT_TRUE(watch.WaitForClearedLines(1, std::chrono::seconds(10)));
  const test::ProcessResult again = sim.Run({image, "-C:{PORT}", "-E:6", "-O:0", "-W"});
  EXPECT_EQ(again.ExitStatus, 0) << again.Stdout << again.Stderr;
  SimRun record;
  sim.Finish(record);
  EXPECT_EQ(record.SavedImage, std::string(bytes.begin(), bytes.end()));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptE2e, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// A run killed outright releases nothing itself: what it held must go with
// the process. The lock does; the exclusive flag is never set on a
// pseudo-terminal, where it would outlive the process and lock out every
// later run of a non-root user.
TEST(KilledRun, LeavesThePseudoTerminalUsable) {
  test::TempDir dir;
  const std::string image = dir.File("image.bin");
  const std::vector<unsigned char> bytes = PatternBytes(65536, 9);
  test::WriteFileBytes(image, std::string(bytes.begin(), bytes.end()));
  SimHarness sim({});
  PortCloseWatch watch(sim.Port());
  test::StartedProcess run(ROMPUSH_BIN, {image, "-C:" + sim.Port(), "-E:6", "-O:0"});
  ASSERT_TRUE(run.WaitForStdout("EPROM Type 27512 aktiv", std::chrono::seconds(10)));
  EXPECT_EQ(ExclusiveFlag(sim.Port()), 0);  // while it holds the port, too
  run.Signal(SIGKILL);
  const test::ProcessResult killed = run.Finish(std::chrono::seconds(10));
  ASSERT_EQ(killed.Signal, SIGKILL);
  EXPECT_EQ(ExclusiveFlag(sim.Port()), 0);

  // The character rompush sent as the signal came may still be unread; once
  // the simulator has cleared the line it was taken as the stopped
  // connection's, and cannot reach the next run's.
  ASSERT_TRUE(watch.WaitForClearedLines(1, std::chrono::seconds(10)));
  const test::ProcessResult again = sim.Run({image, "-C:{PORT}", "-E:6", "-O:0", "-W"});
  EXPECT_EQ(again.ExitStatus, 0) << again.Stdout << again.Stderr;
  SimRun record;
  sim.Finish(record);
  EXPECT_TRUE(record.SavedImage == std::string(bytes.begin(), bytes.end()));
}

}  // namespace
}  // namespace rompush::e2e
