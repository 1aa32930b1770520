// The simulator's own lifetime: ending by itself after the host closed the
// port, serving several runs in a row, refusing a bad command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <sstream>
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

// The kernel merges two opens of the port in a row into one event when the
// simulator has not read the first yet. With the simulator stopped, one
// program opens the port, locks it and sends "D"; a second one is refused
// the lock and closes. The first still gets its answer and keeps its line.
TEST(SimulatorLifetime, MergedOpenEventsDoNotEndTheConnection) {
  SimHarness sim({});
  {
    ASSERT_TRUE(sim.Pause());
    HostPort winner(sim.Port());
    ASSERT_TRUE(winner.Lock());
    ASSERT_TRUE(winner.Send("D"));
    {
      HostPort loser(sim.Port());
      ASSERT_TRUE(loser.IsOpen());
      EXPECT_FALSE(loser.Lock());
    }
    sim.Resume();
    EXPECT_EQ(winner.Receive(1, std::chrono::seconds(5)), "\x06");
    ASSERT_TRUE(winner.Send("Q"));
    EXPECT_EQ(winner.Receive(12, std::chrono::seconds(5)), "14.7456 MHz\r");
  }
  SimRun run;
  sim.Finish(run);
  EXPECT_EQ(run.Record.Value("connections"), "1") << run.Record.Text;
  EXPECT_EQ(run.Record.Value("connection 1 commands"), "D Q") << run.Record.Text;
  EXPECT_EQ(run.Record.Value("connection 1 end"), "closed") << run.Record.Text;
}

// Faults on the wire, as a host sees them byte by byte: each step sends
// bytes (maybe none) and expects exactly these bytes back; the step after a
// fault shows that nothing more came.
struct WireCase {
  const char* Name;
  std::vector<std::string> SimArgs;
  std::vector<std::pair<std::string, std::string>> Steps;
};

void PrintTo(const WireCase& c, std::ostream* out) { *out << c.Name; }

class SimulatorWire : public testing::TestWithParam<WireCase> {};

TEST_P(SimulatorWire, SendsExactlyTheseBytes) {
  const WireCase& c = GetParam();
  SimHarness sim(c.SimArgs);
  {
    HostPort host(sim.Port());
    ASSERT_TRUE(host.Lock());
    for (const auto& [send, expected] : c.Steps) {
      ASSERT_TRUE(host.Send(send));
      EXPECT_EQ(host.Receive(expected.size(), std::chrono::seconds(5)), expected)
          << "after sending \"" << send << "\"";
    }
  }
  SimRun run;
  sim.Finish(run);
  EXPECT_EQ(run.Record.Value("connections"), "1") << run.Record.Text;
}

const std::string kFirmware = "VRX2Dec 15 202612:00:00V1.04   ";
const std::string kCrystal = "14.7456 MHz";

INSTANTIATE_TEST_SUITE_P(
    Faults, SimulatorWire,
    testing::Values(
        // Bytes already on the line when the port is opened.
        WireCase{"StaleAck", {"--stale", "06"}, {{"", "\x06"}, {"D", "\x06"}}},
        WireCase{"StaleBytesBeforeTheFirstAnswer",
                 {"--stale", "000D"},
                 {{"D", std::string("\x00\x0D\x06", 3)}, {"Q", kCrystal + "\r"}}},
        WireCase{"DoubledConfirmation",
                 {"--fault", "cmd=E/2,double"},
                 {{"E", "\x06"}, {"6", "\x06\x06"}, {"Q", kCrystal + "\r"}}},
        WireCase{"DoubledNack", {"--fault", "cmd=D,double"}, {{"Z", "\x15"}, {"D", "\x06\x06"}}},
        WireCase{"FirmwareAnswerEndsCrLf",
                 {"--firmware-crlf"},
                 {{"1", kFirmware + "\r\n"}, {"2", kFirmware + "\r\n"}, {"Q", kCrystal + "\r"}}},
        WireCase{"SuffixAfterEveryAnswer",
                 {"--answer-suffix", "0A00"},
                 {{"1", kFirmware + std::string("\r\n\x00", 3)},
                  {"Q", kCrystal + std::string("\r\n\x00", 3)},
                  {"D", "\x06"}}}),
    [](const testing::TestParamInfo<WireCase>& info) { return std::string(info.param.Name); });

// The stale bytes are put back for every connection, once: what the last
// program left unread is cleared first.
TEST(SimulatorWire, StaleBytesWaitForEveryConnection) {
  SimHarness sim({"--stale", "06"});
  PortCloseWatch watch(sim.Port());
  { HostPort first(sim.Port()); }  // reads nothing
  // Our close, then the close after the simulator cleared the line.
  ASSERT_TRUE(watch.WaitForCloses(2, std::chrono::seconds(5)));
  {
    HostPort second(sim.Port());
    ASSERT_TRUE(second.Send("D"));
    EXPECT_EQ(second.Receive(2, std::chrono::seconds(5)), "\x06\x06");
    ASSERT_TRUE(second.Send("Q"));
    EXPECT_EQ(second.Receive(12, std::chrono::seconds(5)), kCrystal + "\r");
  }
  SimRun run;
  sim.Finish(run);
  EXPECT_EQ(run.Record.Value("connections"), "2") << run.Record.Text;
  EXPECT_EQ(run.Record.Value("connection 1 bytes-received"), "0") << run.Record.Text;
  EXPECT_EQ(run.Record.Value("connection 2 commands"), "D Q") << run.Record.Text;
}

// A doubled block confirmation is logged as such.
TEST(SimulatorWire, DoubledBlockConfirmationIsLogged) {
  const SimRun run = RunAgainstSim({"--fault", "block=3,double"},
                                   {ProjectFile("examples/demo.hex"), "-C:{PORT}", "-E:6", "-W"});
  EXPECT_TRUE(HasLogLine(run, "block 3 count 80 -> ACK ACK [fault block=3,double]"))
      << run.Record.Text;
}

// One program closes the port and the next opens it before the simulator
// ran at all (it is stopped meanwhile): the master's hang-up in between is
// gone, but the order of the events still tells two connections.
TEST(SimulatorLifetime, ConnectionsBackToBackAreTwo) {
  SimHarness sim({});
  ASSERT_TRUE(sim.Pause());
  { HostPort first(sim.Port()); }
  {
    HostPort second(sim.Port());
    ASSERT_TRUE(second.Send("D"));
    sim.Resume();
    EXPECT_EQ(second.Receive(1, std::chrono::seconds(5)), "\x06");
  }
  SimRun run;
  sim.Finish(run);
  EXPECT_EQ(run.Record.Value("connections"), "2") << run.Record.Text;
  EXPECT_EQ(run.Record.Value("connection 1 bytes-received"), "0") << run.Record.Text;
  EXPECT_EQ(run.Record.Value("connection 2 commands"), "D") << run.Record.Text;
}

// Kilobytes of resident memory of a process, from /proc.
// The process's own memory in use (its heap and stack), without the pages of
// its program and libraries: those come and go with the machine's memory
// pressure and with the code paths that the timing of a busy machine takes.
long AnonymousResidentKilobytes(int pid) {
  std::istringstream status(test::ReadFileBytes("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
  }
  return -1;
}

// Thousands of connections one right after the other, each a query and its
// answer: every one is answered and recorded apart, also when the next opens
// the port in the instant the last one closes, and the simulator's memory does
// not grow with their number, since the log and the connections go to the
// record as they come.
TEST(SimulatorLifetime, ThousandsOfConnectionsInBoundedMemory) {
#ifdef ROMPUSH_SANITIZED
  GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine: resident memory grows";
#endif
  SimHarness sim({});
  const auto connect = [&sim](int count) {
    for (int i = 0; i < count; ++i) {
      HostPort host(sim.Port());
      ASSERT_TRUE(host.Send("U"));
      ASSERT_EQ(host.Receive(19, std::chrono::seconds(5)), "Ready, SRAM 128 KB\r") << i;
    }
  };
  connect(200);  // the allocator settles
  const long before = AnonymousResidentKilobytes(sim.Pid());
  connect(2800);
  const long after = AnonymousResidentKilobytes(sim.Pid());
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, 256) << before << " kB, then " << after << " kB";
  SimRun run;
  sim.Finish(run);
  // Each connection is one of its own, with its one query, none merged.
  EXPECT_EQ(run.Record.Value("connections"), "3000");
  int single = 0;
  std::istringstream record(run.Record.Text);
  for (std::string line; std::getline(record, line);) {
    if (line.rfind("connection ", 0) == 0 && line.size() > 11 &&
        line.compare(line.size() - 11, 11, " commands U") == 0) {
      ++single;
    }
  }
  EXPECT_EQ(single, 3000);
  EXPECT_EQ(run.Record.Value("connection 3000 end"), "closed");
}

TEST(SimulatorLifetime, RefusesABadFaultRule) {
  for (const char* rule :
       {"block=0,nack", "cmd=X,explode", "data=3", "delay=5,cmd=X", "cmd=D,doubled"}) {
    const test::ProcessResult result = test::RunProcess(VRXSIM_BIN, {"--fault", rule});
    EXPECT_EQ(result.ExitStatus, 2) << rule;
    EXPECT_NE(result.Stderr.find("bad fault rule"), std::string::npos) << rule;
    EXPECT_EQ(result.Stdout, "") << rule;
  }
}

TEST(SimulatorLifetime, RefusesBadHexBytes) {
  for (const char* option : {"--stale", "--answer-suffix"}) {
    for (const char* bytes : {"", "6", "0G", "06 0D"}) {
      const test::ProcessResult result = test::RunProcess(VRXSIM_BIN, {option, bytes});
      EXPECT_EQ(result.ExitStatus, 2) << option << " " << bytes;
      EXPECT_NE(result.Stderr.find("bad hex bytes"), std::string::npos) << option << " " << bytes;
    }
  }
}

}  // namespace
}  // namespace rompush::e2e
