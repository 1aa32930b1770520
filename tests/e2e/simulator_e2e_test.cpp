// The simulator's own lifetime: ending by itself after the host closed the
// port, serving several runs in a row, refusing a bad command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace rompush::e2e {
namespace {

bool HasLogLine(const SimRun& run, const std::string& line) {
  const std::vector<std::string> log = run.Record.Log();
  return std::find(log.begin(), log.end(), line) != log.end();
}

TEST(SimulatorLifetime, EndsByItselfWhenThePortIsClosed) {
  SimHarness sim({"--exit-after-close"});
  SimRun run;
  run.Rompush = sim.Run({ProjectFile("examples/demo.hex"), "-C:{PORT}", "-E:6", "-W"});
  sim.Finish(run, /*bySignal=*/false);
  EXPECT_EQ(run.Rompush.ExitStatus, 0);
  ASSERT_TRUE(run.SimEnded);
  EXPECT_EQ(run.SimExitStatus, 0);
  EXPECT_TRUE(HasLogLine(run, "port closed")) << run.Record.Text;
  EXPECT_EQ(run.Record.Value("crc-computed"), "1C7A");
}

// A confirmation that comes after rompush gave up and closed the port never
// reaches the next run: the second run starts clean and succeeds.
TEST(SimulatorLifetime, ServesRunsInARowWithoutStaleReplies) {
  SimHarness sim({"--fault", "cmd=X,delay=600"});
  const test::ProcessResult first = sim.Run({"-C:{PORT}", "-X:3", "-T:100"});
  EXPECT_EQ(first.ExitStatus, 210) << first.Stdout;
  const test::ProcessResult second =
      sim.Run({ProjectFile("examples/demo.hex"), "-C:{PORT}", "-E:6", "-W"});
  EXPECT_EQ(second.ExitStatus, 0) << second.Stdout;
  SimRun run;
  sim.Finish(run);
  EXPECT_EQ(run.Record.Value("sessions"), "2");
  EXPECT_EQ(run.Record.Value("opens"), "2");
  EXPECT_EQ(run.Record.Value("closes"), "2");
  EXPECT_EQ(run.Record.Value("commands"), "D 1 Q U E6 #00000000 S00002000 W &1C7A J00000000");
}

TEST(SimulatorLifetime, RefusesABadFaultRule) {
  for (const char* rule : {"block=0,nack", "cmd=X,explode", "data=3", "delay=5,cmd=X"}) {
    const test::ProcessResult result = test::RunProcess(VRXSIM_BIN, {"--fault", rule});
    EXPECT_EQ(result.ExitStatus, 2) << rule;
    EXPECT_NE(result.Stderr.find("bad fault rule"), std::string::npos) << rule;
    EXPECT_EQ(result.Stdout, "") << rule;
  }
}

}  // namespace
}  // namespace rompush::e2e
