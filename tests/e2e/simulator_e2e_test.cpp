// The simulator's own lifetime: ending by itself after the host closed the
// port, serving several runs in a row, refusing a bad command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>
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

// Two programs open the port at the same moment: one wins, the other is
// refused and closes at once. The refused open must not end the winner's
// connection. The delayed answer to "D" keeps the winner on the line until
// the loser has surely tried.
TEST(SimulatorLifetime, ARefusedSecondOpenLeavesTheWinnerAlone) {
  test::TempDir dir;
  const std::vector<unsigned char> data = PatternBytes(16384, 7);
  test::WriteFileBytes(dir.File("image.bin"), std::string(data.begin(), data.end()));
  const std::vector<std::string> args = {dir.File("image.bin"), "-O:0", "-C:{PORT}", "-E:6", "-W"};
  for (int race = 0; race < 10; ++race) {
    SimHarness sim({"--fault", "cmd=D,delay=300"});
    test::ProcessResult results[2];
    std::latch start(2);
    std::thread runners[2];
    for (int i = 0; i < 2; ++i) {
      runners[i] = std::thread([&, i] {
        start.arrive_and_wait();
        results[i] = sim.Run(args);
      });
    }
    for (std::thread& runner : runners) runner.join();
    SimRun run;
    sim.Finish(run);
    const int winner = results[0].ExitStatus == 0 ? 0 : 1;
    const test::ProcessResult& loser = results[1 - winner];
    ASSERT_EQ(results[winner].ExitStatus, 0)
        << "race " << race << "\n"
        << results[0].Stdout << results[1].Stdout << run.Record.Text;
    EXPECT_EQ(loser.ExitStatus, 201) << "race " << race << "\n" << loser.Stdout;
    EXPECT_NE(loser.Stdout.find("Failure open COM-Port."), std::string::npos) << loser.Stdout;
    EXPECT_EQ(run.SavedImage, std::string(data.begin(), data.end())) << "race " << race;
    EXPECT_EQ(run.Record.Value("sessions"), "1") << run.Record.Text;
  }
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
