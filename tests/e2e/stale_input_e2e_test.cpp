// Bytes that cannot be an answer, against the simulator: bytes on the line
// before the first command, and a data block confirmed twice. They need the
// simulator's --stale option and its "double" fault; where this vrxsim does
// not know them the cases are skipped (the unit tests of the link and the
// download sequence cover the same cases on a scripted line).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_fixture.h"

namespace rompush::e2e {
namespace {

bool SimulatorKnows(const std::string& word) {
  const test::ProcessResult help = test::RunProcess(VRXSIM_BIN, {"--help"});
  return (help.Stdout + help.Stderr).find(word) != std::string::npos;
}

TEST(Simulator, VersionAndHelp) {
  const test::ProcessResult version = test::RunProcess(VRXSIM_BIN, {"--version"});
  ASSERT_TRUE(version.Exited);
  EXPECT_EQ(version.ExitStatus, 0);
  EXPECT_EQ(version.Stdout, "vrxsim " PROJECT_VERSION "\n");
  EXPECT_TRUE(SimulatorKnows("--version"));
}

struct StaleCase {
  const char* Name;
  const char* Needs;  // what vrxsim --help must mention
  std::vector<std::string> SimArgs;
  int Status;
};

void PrintTo(const StaleCase& c, std::ostream* out) { *out << c.Name; }

class StaleInputE2e : public testing::TestWithParam<StaleCase> {};

TEST_P(StaleInputE2e, OnlyWhatFollowsACommandAnswersIt) {
  const StaleCase& c = GetParam();
  if (!SimulatorKnows(c.Needs)) {
    GTEST_SKIP() << "vrxsim does not know " << c.Needs << " yet";
  }
  test::TempDir dir;
  const std::vector<unsigned char> data = PatternBytes(300, 5);
  test::WriteFileBytes(dir.File("image.bin"), std::string(data.begin(), data.end()));
  const SimRun run =
      RunAgainstSim(c.SimArgs, {dir.File("image.bin"), "-C:{PORT}", "-E:6", "-O:0", "-W"});
  ASSERT_TRUE(run.Rompush.Exited);
  EXPECT_EQ(run.Rompush.ExitStatus, c.Status) << run.Rompush.Stdout;
  if (c.Status == 0) {
    EXPECT_NE(run.Rompush.Stdout.find("Emulator: VRX2 "), std::string::npos) << run.Rompush.Stdout;
    EXPECT_EQ(run.SavedImage, std::string(data.begin(), data.end()));
  } else {
    EXPECT_EQ(run.Rompush.Stdout.find("CRC16"), std::string::npos) << run.Rompush.Stdout;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, StaleInputE2e,
    testing::Values(StaleCase{"StaleAckBeforeOpen", "--stale", {"--stale", "06"}, 0},
                    StaleCase{"StaleNulAndCrBeforeD", "--stale", {"--stale", "000D"}, 0},
                    // Every later confirmation would be one late: the NACK to
                    // the last digit of J must still be seen.
                    StaleCase{"DoubledBlockAckThenNackToJ",
                              "double",
                              {"--fault", "block=1,double", "--fault", "cmd=J/9,nack"},
                              211}),
    [](const testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace rompush::e2e
