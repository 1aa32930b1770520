// The simulator paced like a serial line (--line-rate): every character takes
// its time on the line in both directions. Only lower bounds are asserted: a
// loaded machine may always be slower.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace rompush::e2e {
namespace {

using Seconds = std::chrono::duration<double>;

// One character of 11 bits (8 data bits, 2 stop bits) at baud.
Seconds CharTime(double baud) { return Seconds(11.0 / baud); }

// A query and its answer: the command's character arrives, then every
// character of the answer goes out, one after the other.
TEST(SimulatorLineRate, AnAnswerTakesItsCharactersTime) {
  SimHarness sim({"--line-rate", "1200"});
  HostPort host(sim.Port());
  ASSERT_TRUE(host.Lock());
  const std::string answer = "VRX2Dec 15 202612:00:00V1.04   \r";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(host.Send("1"));
  ASSERT_EQ(host.Receive(answer.size(), std::chrono::seconds(10)), answer);
  const Seconds took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took.count(), (1 + answer.size()) * CharTime(1200).count());
}

// A whole download: it cannot end before every character it sent has
// arrived at the line's rate.
TEST(SimulatorLineRate, ADownloadTakesAtLeastTheLinesTime) {
  test::TempDir dir;
  const std::vector<unsigned char> data = PatternBytes(1024, 3);
  test::WriteFileBytes(dir.File("image.bin"), std::string(data.begin(), data.end()));
  SimHarness sim({"--line-rate", "19200"});
  long long millis = 0;
  const test::ProcessResult result =
      sim.Run({dir.File("image.bin"), "-O:0", "-C:{PORT}", "-E:6", "-W"}, &millis);
  SimRun run;
  sim.Finish(run);
  ASSERT_EQ(result.ExitStatus, 0) << result.Stdout;
  EXPECT_EQ(run.SavedImage, std::string(data.begin(), data.end()));
  const long long received = std::stoll(run.Record.Value("bytes-received"));
  EXPECT_GT(received, 1024);
  EXPECT_GE(millis / 1000.0, received * CharTime(19200).count()) << received << " bytes";
}

TEST(SimulatorLineRate, RefusesABadRateOrCharacterSize) {
  const std::vector<std::vector<std::string>> cases = {
      {"--line-rate", "0"},  {"--line-rate", "49"}, {"--line-rate", "4000001"},
      {"--line-rate", "9k"}, {"--char-bits", "6"},  {"--char-bits", "13"}};
  for (const std::vector<std::string>& args : cases) {
    const test::ProcessResult result = test::RunProcess(VRXSIM_BIN, args);
    EXPECT_EQ(result.ExitStatus, 2) << args[0] << " " << args[1];
    EXPECT_NE(result.Stderr.find("bad "), std::string::npos) << result.Stderr;
    EXPECT_EQ(result.Stdout, "") << args[0] << " " << args[1];
  }
}

// With --rate-mismatch a host whose -B is not the line's gets garbage, as
// from a real UART at the other rate, and rompush's advice names -B; the
// right -B downloads.
TEST(SimulatorLineRate, AWrongBitRateIsGarbledAndTheAdviceNamesIt) {
  struct Case {
    const char* Rate;
    int ExitStatus;
  };
  for (const Case& c : {Case{"-B:9600", 212}, Case{"-B:57600", 212}, Case{"-B:115200", 0}}) {
    SCOPED_TRACE(c.Rate);
    const SimRun run = RunAgainstSim({"--line-rate", "115200", "--rate-mismatch"},
                                     {ProjectFile("examples/demo.hex"), "-C:{PORT}", "-E:6", "-W",
                                      c.Rate, "-T:300"});
    EXPECT_EQ(run.Rompush.ExitStatus, c.ExitStatus) << run.Rompush.Stderr;
    if (c.ExitStatus != 0) {
      EXPECT_NE(run.Rompush.Stderr.find("check the bit rate (-B)"), std::string::npos)
          << run.Rompush.Stderr;
      EXPECT_EQ(run.Record.Value("data-bytes"), "0") << run.Record.Text;  // nothing understood
    } else {
      EXPECT_EQ(run.Record.Value("data-complete"), "yes");
    }
  }
}

}  // namespace
}  // namespace rompush::e2e
