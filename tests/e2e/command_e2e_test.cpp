// Command mode through the real rompush binary against the simulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_fixture.h"

namespace rompush::e2e {
namespace {

void ExpectRun(const SimRun& run, const std::string& transcript, int status) {
  ASSERT_TRUE(run.Rompush.Exited) << run.Rompush.Stdout;
  EXPECT_EQ(WithPortPlaceholder(run.Rompush.Stdout, run.Port), transcript);
  EXPECT_EQ(run.Rompush.ExitStatus, status);
  EXPECT_TRUE(run.SimEnded);
  EXPECT_EQ(run.Record.Value("opens"), "1") << run.Record.Text;
  EXPECT_EQ(run.Record.Value("closes"), "1") << run.Record.Text;
}

TEST(CommandEndToEnd, RelayBankAndResetTimeInThisOrder) {
  const SimRun run = RunAgainstSim({}, {"-R:500", "-I:2", "-X:7", "-C:{PORT}"});
  ExpectRun(run, ExpectedTranscript("command_all.txt"), 0);
  EXPECT_EQ(run.Record.Value("commands"), "D 2 U X07 I2 R01F4");
  EXPECT_EQ(run.Record.Value("relay"), "7");
  EXPECT_EQ(run.Record.Value("mirror-bank"), "2");
  EXPECT_EQ(run.Record.Value("reset-time"), "500");
}

TEST(CommandEndToEnd, Vrx1GetsOnlyTheQueries) {
  const SimRun run = RunAgainstSim({"--model", "vrx1"}, {"-C:{PORT}", "-X:7", "-I:2", "-R:500"});
  ExpectRun(run, ExpectedTranscript("command_vrx1.txt"), 0);
  EXPECT_EQ(run.Record.Value("commands"), "D 2 U");
  // The report says "Send Command ok"; stderr says why nothing was sent.
  EXPECT_NE(run.Rompush.Stderr.find(
                "rompush: the emulator reports model \"VRX1\" (a VRX1): X07 (-X), I2 (-I) and R01F4 "
                "(-R) not sent; the relay test, the bank switch and the reset time need a VRX2\n"),
            std::string::npos)
      << run.Rompush.Stderr;
}

// A pseudo-terminal has no DTR line: the reset pulse fails with the system's
// error, nothing is sent, and the relay option is not looked at.
TEST(CommandEndToEnd, ResetPulseOnAPseudoTerminalFails) {
  const SimRun run = RunAgainstSim({}, {"-C:{PORT}", "-Z", "-X:5"});
  ExpectRun(run, ExpectedTranscript("command_reset.txt"), 120);
  EXPECT_EQ(run.Record.Value("bytes-received"), "0");
}

// A status answer longer than the box is cut at 71 characters.
TEST(CommandEndToEnd, LongStatusIsCut) {
  const SimRun run = RunAgainstSim({"--status", std::string(70, 'S')}, {"-C:{PORT}", "-I:1"});
  ExpectRun(run, ExpectedTranscript("command_status_long.txt"), 0);
  EXPECT_EQ(run.Record.Value("commands"), "D 2 U I1");
}

}  // namespace
}  // namespace rompush::e2e
