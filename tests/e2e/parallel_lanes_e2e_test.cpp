// Every byte lane at once (-C:P0,P1,... with --lanes=N) through the real
// rompush to one simulator per lane: each simulator gets what srec_cat
// -split N K makes of the image; each lane's report is printed whole, in lane
// order, after its lane line; a failing lane leaves the others alone, and the
// first failing lane in lane order gives the exit status.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "support/process.h"
#include "support/report_text.h"

namespace rompush::e2e {
namespace {

using test::Box;
using test::kStar;
using test::TempDir;

constexpr auto kDeadline = std::chrono::seconds(30);

// Lane K of N of the Intel HEX file at hexFile, loaded at address, as
// srec_cat makes it.
std::string SrecCatLane(const TempDir& dir, const std::string& hexFile, unsigned address, int n,
                        int k) {
  const std::string out = dir.File("srec_cat_lane" + std::to_string(k) + ".bin");
  const test::ProcessResult split = test::RunProcess(
      "/usr/bin/srec_cat",
      {hexFile, "-intel", "-split", std::to_string(n), std::to_string(k), "-offset",
       "-" + std::to_string(address / static_cast<unsigned>(n)), "-o", out, "-binary"});
  EXPECT_EQ(split.ExitStatus, 0) << split.Stderr;
  return test::ReadFileBytes(out);
}

std::string ByteLaneLine(int n, int k) {
  return "Byte lane " + std::to_string(k) + " of " + std::to_string(n) + " (addresses " +
         std::to_string(k) + ", " + std::to_string(k + n) + ", " + std::to_string(k + 2 * n) +
         ", ...)";
}

// One simulator per lane, and the port list that names them in lane order.
struct Sims {
  std::vector<std::unique_ptr<SimHarness>> Lanes;
  std::string PortList() const {
    std::string list;
    for (const auto& sim : Lanes) list += (list.empty() ? "" : ",") + sim->Port();
    return list;
  }
  std::vector<SimRun> Finish() {
    std::vector<SimRun> runs(Lanes.size());
    for (std::size_t k = 0; k < Lanes.size(); ++k) Lanes[k]->Finish(runs[k]);
    return runs;
  }
};

Sims StartSims(const std::vector<std::vector<std::string>>& simArgs) {
  Sims sims;
  for (const auto& args : simArgs) sims.Lanes.push_back(std::make_unique<SimHarness>(args));
  return sims;
}

// The report of lane k: from its lane line to the next lane line (or the end).
std::string LaneSection(const std::string& out, int n, int k) {
  const std::size_t from = out.find(Box(ByteLaneLine(n, k)));
  if (from == std::string::npos) return "<no section>";
  const std::size_t to = k + 1 < n ? out.find(Box(ByteLaneLine(n, k + 1))) : out.size();
  return out.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

TEST(ParallelLanesEndToEnd, EachSimulatorGetsItsSrecCatSplit) {
  TempDir dir;
  const unsigned address = 0x10000;
  const std::string hexFile = dir.File("fw.hex");
  test::WriteFileBytes(hexFile, IntelHexText(PatternBytes(4096 + 12, 5), address));
  for (const int n : {2, 4}) {
    SCOPED_TRACE(std::to_string(n) + " lanes");
    Sims sims = StartSims(std::vector<std::vector<std::string>>(static_cast<std::size_t>(n)));
    const test::ProcessResult result = test::RunRompush(
        {hexFile, "-C:" + sims.PortList(), "-E:6", "-W", "-V", "--lanes=" + std::to_string(n)},
        kDeadline);
    const std::vector<SimRun> runs = sims.Finish();
    ASSERT_EQ(result.ExitStatus, 0) << result.Stdout << result.Stderr;
    EXPECT_EQ(result.Stderr, "");
    // The loader's box once, then one section per lane in lane order.
    const std::size_t firstLane = result.Stdout.find(Box(ByteLaneLine(n, 0)));
    ASSERT_NE(firstLane, std::string::npos) << result.Stdout;
    EXPECT_EQ(result.Stdout.rfind(Box("ok") + kStar, firstLane) + Box("ok").size() + kStar.size(),
              firstLane);
    for (int k = 0; k < n; ++k) {
      SCOPED_TRACE("lane " + std::to_string(k));
      const SimRun& run = runs[static_cast<std::size_t>(k)];
      const std::string lane = SrecCatLane(dir, hexFile, address, n, k);
      EXPECT_EQ(run.SavedImage, lane);
      EXPECT_EQ(run.Record.Value("verify"), "yes");
      const std::string section = LaneSection(result.Stdout, n, k);
      const std::string head = Box(ByteLaneLine(n, k)) + kStar + "* Upload address range 0x" +
                               test::Hex(address / static_cast<unsigned>(n), 8) + " to 0x" +
                               test::Hex(address / n + lane.size() - 1, 8) + " over " + run.Port +
                               " ...";
      EXPECT_EQ(section.substr(0, head.size()), head) << section;
      const std::string tail = Box("CRC16: " + run.Record.Value("crc-computed") + " ok") + kStar;
      ASSERT_GE(section.size(), tail.size());
      EXPECT_EQ(section.substr(section.size() - tail.size()), tail) << section;
    }
  }
}

// A lane that fails keeps every lane from starting: the others get their
// data, confirmed, and no start command, so that no half of a target runs
// new code beside old. The exit status is that of the first lane in lane
// order that failed, whichever failed first in time; stderr names each
// failed lane and its port, and each lane held back with the lane that held it.
TEST(ParallelLanesEndToEnd, AFailingLaneKeepsEveryLaneFromStarting) {
  TempDir dir;
  const std::string hexFile = dir.File("fw.hex");
  test::WriteFileBytes(hexFile, IntelHexText(PatternBytes(2048, 9), 0));
  struct Case {
    const char* Name;
    std::vector<std::vector<std::string>> SimArgs;
    int ExitStatus;
    std::vector<bool> GetsItsData;
    std::vector<std::string> Failures;  // stderr after the port, per failed lane
    std::string HeldBy;                 // the lane that keeps the others from starting
  };
  // The report line, the step and what to check; a NACK names its data block.
  const std::string nack = "failed: Error COMPORT: [0x60200211] - Receive NACK. (data block ";
  const std::vector<Case> cases = {
      {"NACK to a block of lane 1",
       {{}, {"--fault", "block=2,nack"}},
       211,
       {true, false},
       {"", nack},
       "lane 1"},
      {"lane 0 slow to fail, lane 1 quick",
       {{"--fault", "cmd=E,silent"}, {"--fault", "block=1,nack"}, {}, {}},
       210,
       {false, false, true, true},
       {"failed: Error COMPORT: [0x60200210] - Timeout while receive ACK/NACK. (the EPROM type "
        "command E6); check that the emulator is on and connected, and the bit rate (-B)\n",
        nack, "", ""},
       "lane 0"},
      {"lane 0 held by another program",
       {{"--lock"}, {}},
       201,
       {false, true},
       {"failed: Error COMPORT: [0x60200201] - Failure open COM-Port. (opening the port)\n", ""},
       "lane 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int n = static_cast<int>(c.SimArgs.size());
    Sims sims = StartSims(c.SimArgs);
    const test::ProcessResult result = test::RunRompush(
        {hexFile, "-C:" + sims.PortList(), "-E:6", "-W", "-T:1000", "--lanes=" + std::to_string(n)},
        kDeadline);
    const std::vector<SimRun> runs = sims.Finish();
    EXPECT_EQ(result.ExitStatus, c.ExitStatus) << result.Stdout << result.Stderr;
    for (int k = 0; k < n; ++k) {
      SCOPED_TRACE("lane " + std::to_string(k));
      const std::size_t kk = static_cast<std::size_t>(k);
      const std::string section = LaneSection(result.Stdout, n, k);
      EXPECT_EQ(section.find("CRC16:"), std::string::npos) << section;
      EXPECT_EQ(section.find("Start Simulation"), std::string::npos) << section;
      EXPECT_EQ(section.substr(section.size() - kStar.size()), kStar);
      EXPECT_EQ(runs[kk].Record.Value("jump"), "-");
      if (c.GetsItsData[kk]) {
        EXPECT_EQ(runs[kk].Record.Value("crc-received"), runs[kk].Record.Value("crc-computed"));
        EXPECT_EQ(runs[kk].SavedImage.size(), 2048u / static_cast<unsigned>(n));
        const std::string held = "rompush: lane " + std::to_string(k) + " (" + runs[kk].Port +
                                 ") not started: " + c.HeldBy + " (";
        EXPECT_NE(result.Stderr.find(held), std::string::npos) << result.Stderr;
      } else {
        const std::string line =
            "rompush: lane " + std::to_string(k) + " (" + runs[kk].Port + ") " + c.Failures[kk];
        EXPECT_NE(result.Stderr.find(line), std::string::npos) << result.Stderr;
      }
    }
  }
}

// A port of the list that does not exist fails validation: nothing is sent
// to any lane.
TEST(ParallelLanesEndToEnd, MissingPortFailsValidation) {
  TempDir dir;
  const std::string hexFile = dir.File("fw.hex");
  test::WriteFileBytes(hexFile, IntelHexText(PatternBytes(64, 1), 0));
  Sims sims = StartSims({{}});
  const test::ProcessResult result = test::RunRompush(
      {hexFile, "-C:" + sims.PortList() + ",PTS99999", "-E:6", "--lanes=2"}, kDeadline);
  const std::vector<SimRun> runs = sims.Finish();
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_NE(result.Stdout.find(Box("Error: the comport does not exist !") + kStar),
            std::string::npos)
      << result.Stdout;
  EXPECT_NE(result.Stderr.find("PTS99999"), std::string::npos) << result.Stderr;
  EXPECT_EQ(runs[0].Record.Value("opens"), "0");
}

// --map with a port list shows every lane and the port it would go to.
TEST(ParallelLanesEndToEnd, MapShowsEveryLaneWithItsPort) {
  TempDir dir;
  const std::string hexFile = dir.File("fw.hex");
  test::WriteFileBytes(hexFile, IntelHexText(PatternBytes(64, 1), 0));
  const test::ProcessResult result =
      test::RunRompush({"--map", hexFile, "-C:pts90,/dev/pts/91", "--lanes=2"}, kDeadline);
  EXPECT_EQ(result.ExitStatus, 0) << result.Stdout;
  const std::size_t lane0 = result.Stdout.find(Box(ByteLaneLine(2, 0)));
  const std::size_t port0 = result.Stdout.find(Box("Port PTS90"));
  const std::size_t lane1 = result.Stdout.find(Box(ByteLaneLine(2, 1)));
  const std::size_t port1 = result.Stdout.find(Box("Port /dev/pts/91"));
  EXPECT_LT(lane0, port0);
  EXPECT_LT(port0, lane1);
  EXPECT_LT(lane1, port1);
  EXPECT_NE(port1, std::string::npos) << result.Stdout;
}

// --watch with a port list: each rewrite of the image is downloaded again to
// every lane.
TEST(ParallelLanesEndToEnd, WatchDownloadsEveryLaneAgain) {
  TempDir dir;
  const std::string hexFile = dir.File("fw.hex");
  const std::string waiting = "to be written again (Ctrl-C ends)";
  test::WriteFileBytes(hexFile, IntelHexText(PatternBytes(256, 1), 0));
  Sims sims = StartSims({{}, {}});
  test::StartedProcess run(
      ROMPUSH_BIN, {hexFile, "-C:" + sims.PortList(), "-E:6", "-W", "--lanes=2", "--watch"});
  ASSERT_TRUE(run.WaitForStderr(waiting, 1, kDeadline)) << run.Stderr();
  test::WriteFileBytes(hexFile, IntelHexText(PatternBytes(512, 2), 0));
  ASSERT_TRUE(run.WaitForStderr(waiting, 2, kDeadline)) << run.Stderr();
  run.Signal(SIGINT);
  const test::ProcessResult result = run.Finish(kDeadline);
  const std::vector<SimRun> runs = sims.Finish();
  EXPECT_EQ(result.ExitStatus, 0) << result.Stdout << result.Stderr;
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE("lane " + std::to_string(k));
    EXPECT_EQ(runs[static_cast<std::size_t>(k)].Record.Value("sessions"), "2");
    EXPECT_EQ(runs[static_cast<std::size_t>(k)].SavedImage, SrecCatLane(dir, hexFile, 0, 2, k));
  }
}

// The exclusive-use flag of the pseudo-terminal behind port "PTS<n>" (read
// as root, who may open a terminal that another holds).
int ExclusiveFlag(const std::string& port) {
  const std::string device = "/dev/pts/" + port.substr(3);
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int flag = -1;
  if (ioctl(fd, TIOCGEXCL, &flag) != 0) flag = -1;
  close(fd);
  return flag;
}

// Ctrl-C while every lane sends: every lane stops and releases its port, its
// report ends as far as it got, the exit status is 130, and the next
// download to the same ports works. The progress line on the terminal shows
// every lane; the signal comes once it shows both of them sending.
TEST(ParallelLanesEndToEnd, CtrlCStopsEveryLaneAndReleasesEveryPort) {
  TempDir dir;
  const std::string hexFile = dir.File("fw.hex");
  test::WriteFileBytes(hexFile, IntelHexText(PatternBytes(65536, 4), 0));
  Sims sims = StartSims({{}, {}});
  std::vector<std::unique_ptr<PortCloseWatch>> lines;
  for (const auto& sim : sims.Lanes) lines.push_back(std::make_unique<PortCloseWatch>(sim->Port()));
  // A character transfer of 32 KiB per lane takes seconds.
  test::StartedProcess run(ROMPUSH_BIN, {hexFile, "-C:" + sims.PortList(), "-E:6", "--lanes=2"},
                           /*terminalStderr=*/true);
  ASSERT_TRUE(run.WaitForStderr("%  lane 1 ", 1, kDeadline)) << run.Stderr();
  ASSERT_TRUE(run.WaitForStderr("%\x1b[K", 1, kDeadline)) << run.Stderr();
  run.Signal(SIGINT);
  const test::ProcessResult stopped = run.Finish(kDeadline);
  ASSERT_TRUE(stopped.Exited) << "ended by signal " << stopped.Signal;
  EXPECT_EQ(stopped.ExitStatus, 130);
  EXPECT_NE(stopped.Stderr.find("rompush: interrupted"), std::string::npos) << stopped.Stderr;
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE("lane " + std::to_string(k));
    const std::string section = LaneSection(stopped.Stdout, 2, k);
    EXPECT_NE(section.find("Load Bytes ok"), std::string::npos) << section;
    EXPECT_EQ(section.find("CRC16"), std::string::npos) << section;
    EXPECT_EQ(section.substr(section.size() - kStar.size()), kStar);
    EXPECT_EQ(ExclusiveFlag(sims.Lanes[static_cast<std::size_t>(k)]->Port()), 0);
  }

  // A lane's last character may still be unread; once its simulator has
  // cleared the line it was the stopped connection's, not the next run's.
  for (const auto& watch : lines) ASSERT_TRUE(watch->WaitForClearedLines(1, kDeadline));
  const test::ProcessResult again =
      test::RunRompush({hexFile, "-C:" + sims.PortList(), "-E:6", "-W", "--lanes=2"}, kDeadline);
  EXPECT_EQ(again.ExitStatus, 0) << again.Stdout << again.Stderr;
  const std::vector<SimRun> runs = sims.Finish();
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(runs[static_cast<std::size_t>(k)].SavedImage, SrecCatLane(dir, hexFile, 0, 2, k));
  }
}

}  // namespace
}  // namespace rompush::e2e
