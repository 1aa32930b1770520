// A seeded random fault campaign: random images (Intel HEX or binary, 0 to
// 65537 bytes), random -W/-V/-T, and zero to two random simulator faults a
// run. The timeouts are generous (5 to 6 s): a busy machine answers late,
// and only a fault's delay past the timeout must fail a run. For every run: it ends within a bound derived from its timeouts; it
// exits 0 exactly when no fault that must fail it fired (an image too big
// for the 27512 aborts with 100 instead), and then the simulator saved the
// image and the CRC line agrees; a failed run prints no CRC line; stderr
// holds diagnostics only; the port can be opened and locked again at once.
//
// ROMPUSH_CAMPAIGN_RUNS (default 50) and ROMPUSH_CAMPAIGN_SEED (default 1)
// choose the campaign; each failure names its seed and run for replay.
// ROMPUSH_CAMPAIGN_SHARD=K/N runs only shard K of N (the test suite runs the
// campaign as N shards side by side): every shard draws every run, and the
// runs are dealt out by their likely length (longest first, each to the
// shard with the least so far), so the shards together are the whole
// campaign and take about as long as each other.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/crc16.h"
#include "emulator/hex_format.h"
#include "sim_fixture.h"

namespace rompush::e2e {
namespace {

unsigned long EnvNumber(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : fallback;
}

struct Fault {
  std::string Rule;
  bool MustFail = true;  // once it fired
};

// A fault whose effect on the run is certain once it fires; lateMs is a
// delay past every timeout of the run.
Fault RandomFault(std::mt19937& rng, int lateMs) {
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* queries[] = {"1", "Q", "U"};
  const char* commands[] = {"D", "E", "S", "W", ":", "#", "J", "V", "R"};
  std::string where;
  bool query = false;
  switch (pick(6)) {
    case 0:
      where = "confirm=" + std::to_string(1 + pick(40));
      break;
    case 1:
      where = "cmd=" + std::string(queries[pick(3)]);
      query = true;
      break;
    case 2:
      where = "cmd=" + std::string(commands[pick(9)]);
      break;
    case 3:
      where = "block=" + std::to_string(1 + pick(6));
      break;
    case 4:
      where = "data=" + std::to_string(1 + pick(30));
      break;
    default:
      where = "cmd=J/" + std::to_string(2 + pick(8));
      break;
  }
  // Queries get only what certainly fails them; confirmations anything.
  const int what = query ? pick(4) : pick(7);
  switch (what) {
    case 0:
      return {where + ",silent"};
    case 1:
      return {where + ",hangup"};
    case 2:
      // Well inside every timeout: a query's answer has 100 ms a character,
      // a confirmation at least 5 s.
      return {where + (query ? ",delay=5" : ",delay=20"), false};
    case 3:
      return {where + ",delay=" + std::to_string(lateMs)};
    case 4:
      return {where + ",nack"};
    case 5:
      return {where + ",byte=41"};
    default:
      return {where + ",byte=15"};
  }
}

bool PortFreeAgain(const std::string& port) {
  const std::string device = "/dev/pts/" + port.substr(3);
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  int exclusive = 1;
  const bool free =
      ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// One run of the campaign, as drawn.
struct CampaignRun {
  unsigned long Index = 0;
  bool Hex = false;
  std::size_t Size = 0;
  bool Blocks = false;
  bool Verify = false;
  int TimeoutMs = 0;
  int LateMs = 0;
  std::vector<Fault> Faults;
};

// Whether the run reaches the place of a fault rule.
bool Reaches(const CampaignRun& run, const std::string& rule) {
  const auto number = [&rule](std::size_t from) {
    return std::strtoul(rule.c_str() + from, nullptr, 10);
  };
  if (rule.rfind("data=", 0) == 0) return !run.Blocks && 2 * run.Size >= number(5);
  if (rule.rfind("block=", 0) == 0) return run.Blocks && run.Size > 128 * (number(6) - 1);
  if (rule.rfind("cmd=V", 0) == 0) return run.Verify;
  if (rule.rfind("cmd=W", 0) == 0) return run.Blocks;
  if (rule.rfind("cmd=:", 0) == 0) return !run.Blocks;
  return true;
}

// About how long a run takes, in milliseconds: its transfer (a character
// transfer makes two exchanges a byte, a block transfer one per 128 bytes),
// unless a fault that fails it ends it early; a timeout where that fault
// holds the answer back (a query gives up after 100 ms whatever -T says).
long long LikelyMillis(const CampaignRun& run) {
  if (run.Size > 65536) {
    return 10;  // aborted before the transfer
  }
  bool endsEarly = false;
  bool waitsOut = false;
  for (const Fault& fault : run.Faults) {
    const std::string& rule = fault.Rule;
    if (!fault.MustFail || !Reaches(run, rule)) continue;
    endsEarly = true;
    const bool held = rule.find(",silent") != std::string::npos ||
                      rule.find(",delay=" + std::to_string(run.LateMs)) != std::string::npos;
    const bool query = rule.rfind("cmd=1,", 0) == 0 || rule.rfind("cmd=Q,", 0) == 0 ||
                       rule.rfind("cmd=U,", 0) == 0;
    waitsOut = waitsOut || (held && !query);
  }
  const auto size = static_cast<long long>(run.Size);
  const long long transfer = endsEarly ? 0 : run.Blocks ? size / 1000 : size / 4;
  return 100 + transfer + (waitsOut ? run.TimeoutMs : 0);
}

// The runs of shard of shards: longest first, each to the shard with the
// least likely time so far.
std::vector<CampaignRun> ShardRuns(std::vector<CampaignRun> runs, unsigned long shard,
                                   unsigned long shards) {
  std::stable_sort(runs.begin(), runs.end(), [](const CampaignRun& a, const CampaignRun& b) {
    return LikelyMillis(a) > LikelyMillis(b);
  });
  std::vector<long long> load(shards, 0);
  std::vector<CampaignRun> mine;
  for (CampaignRun& run : runs) {
    const auto least = static_cast<unsigned long>(
        std::min_element(load.begin(), load.end()) - load.begin());
    load[least] += LikelyMillis(run);
    if (least == shard) mine.push_back(std::move(run));
  }
  std::sort(mine.begin(), mine.end(),
            [](const CampaignRun& a, const CampaignRun& b) { return a.Index < b.Index; });
  return mine;
}

TEST(FaultCampaign, EveryRunKeepsTheInvariants) {
  const unsigned long runs = EnvNumber("ROMPUSH_CAMPAIGN_RUNS", 50);
  const unsigned long seed = EnvNumber("ROMPUSH_CAMPAIGN_SEED", 1);
  unsigned long shard = 0, shards = 1;
  if (const char* text = std::getenv("ROMPUSH_CAMPAIGN_SHARD"); text != nullptr && *text != '\0') {
    char* slash = nullptr;
    shard = std::strtoul(text, &slash, 10);
    shards = *slash == '/' ? std::strtoul(slash + 1, nullptr, 10) : 0;
    ASSERT_TRUE(shards > 0 && shard < shards) << "ROMPUSH_CAMPAIGN_SHARD=" << text;
  }
  std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
  std::vector<CampaignRun> drawn;
  for (unsigned long k = 0; k < runs; ++k) {
    CampaignRun run;
    run.Index = k;
    run.Hex = rng() % 2 == 0;
    run.Size = rng() % 65538;
    if (rng() % 4 == 0) run.Size = rng() % 600;         // small images, and the empty one, often
    if (rng() % 10 == 0) run.Size = 65536 + rng() % 2;  // the largest image, and one byte too many
    if (run.Hex && run.Size == 0) run.Size = 1;         // a HEX file without data is a loader error
    run.Blocks = rng() % 2 == 0;
    run.Verify = rng() % 2 == 0;
    run.TimeoutMs = 5000 + static_cast<int>(rng() % 1000);
    // Past the timeout and past the 3 s of "V", with room to spare.
    run.LateMs = std::max(run.TimeoutMs, 3000) + 2500;
    for (unsigned n = rng() % 3; n > 0; --n) run.Faults.push_back(RandomFault(rng, run.LateMs));
    drawn.push_back(std::move(run));
  }
  unsigned long passed = 0, failedByFault = 0, aborted = 0;
  for (const CampaignRun& drawnRun : ShardRuns(std::move(drawn), shard, shards)) {
    const unsigned long k = drawnRun.Index;
    const bool hex = drawnRun.Hex;
    const std::size_t size = drawnRun.Size;
    const bool blocks = drawnRun.Blocks;
    const bool verify = drawnRun.Verify;
    const int timeoutMs = drawnRun.TimeoutMs;
    const std::vector<Fault>& faults = drawnRun.Faults;

    std::ostringstream name;
    name << "seed " << seed << " run " << k << ": " << (hex ? "hex" : "bin") << " " << size
         << " bytes" << (blocks ? " -W" : "") << (verify ? " -V" : "") << " -T:" << timeoutMs;
    std::vector<std::string> simArgs;
    for (const Fault& f : faults) {
      name << " --fault " << f.Rule;
      simArgs.insert(simArgs.end(), {"--fault", f.Rule});
    }
    SCOPED_TRACE(name.str());

    test::TempDir dir;
    const std::vector<unsigned char> data = PatternBytes(size, static_cast<unsigned>(seed + k));
    const std::string image = dir.File(hex ? "image.hex" : "image.bin");
    test::WriteFileBytes(image,
                         hex ? IntelHexText(data, 0) : std::string(data.begin(), data.end()));
    std::vector<std::string> args = {image, "-C:{PORT}", "-E:6", "-T:" + std::to_string(timeoutMs)};
    if (!hex) args.push_back("-O:0");
    if (blocks) args.push_back("-W");
    if (verify) args.push_back("-V");

    SimHarness sim(simArgs);
    PortCloseWatch lines(sim.Port());
    // Ten seconds of exchanges, two late answers, a timeout, and the time
    // the transfer takes on a heavily loaded machine (a character transfer
    // makes two exchanges a byte, a block transfer one per 128 bytes): a
    // bound for a hang, not a measure.
    const long long exchanges =
        blocks ? static_cast<long long>(size) / 128 + 1 : 2 * static_cast<long long>(size);
    const auto bound =
        std::chrono::milliseconds(10000 + 2 * drawnRun.LateMs + timeoutMs + 2 * exchanges);
    long long millis = 0;
    const test::ProcessResult result = sim.Run(args, &millis, bound);
    // The port is tried once the simulator has taken the end of the run's
    // connection: opened before, it would be the next program to the
    // simulator, which gives that one what the run sent last and it had not
    // read yet. A line the simulator hung up is gone (its node may already
    // be another simulator's).
    const bool freeAgain =
        lines.WaitForClearedLines(1, std::chrono::seconds(30)) && PortFreeAgain(sim.Port());
    SimRun run;
    sim.Finish(run);

    ASSERT_TRUE(result.Exited) << "not ended within " << bound.count() << " ms\n" << result.Stdout;
    bool mustFail = false;
    bool hungUp = false;  // the simulator closed its side: that pseudo-terminal is gone
    for (const std::string& entry : run.Record.Log()) {
      for (const Fault& f : faults) {
        if (entry.find("[fault " + f.Rule + "]") != std::string::npos) {
          mustFail = mustFail || f.MustFail;
          hungUp = hungUp || f.Rule.find("hangup") != std::string::npos;
        }
      }
    }
    const bool tooBig = size > 65536;
    const bool crcLine = result.Stdout.find("CRC16") != std::string::npos;
    if (mustFail) {
      EXPECT_NE(result.ExitStatus, 0) << result.Stdout << run.Record.Text;
      ++failedByFault;
    } else if (tooBig) {
      EXPECT_EQ(result.ExitStatus, 100) << result.Stdout << run.Record.Text;
      ++aborted;
    } else {
      EXPECT_EQ(result.ExitStatus, 0) << result.Stdout << run.Record.Text;
      ++passed;
    }
    if (result.ExitStatus == 0) {
      EXPECT_EQ(run.SavedImage, std::string(data.begin(), data.end()));
      std::uint16_t crc = 0;
      for (unsigned char byte : data) crc = UpdateCrc16(crc, byte);
      EXPECT_NE(result.Stdout.find("CRC16: " + FormatHex(crc, 4) + " ok"), std::string::npos)
          << result.Stdout;
    } else {
      EXPECT_FALSE(crcLine) << result.Stdout;
    }
    std::istringstream errors(result.Stderr);
    for (std::string line; std::getline(errors, line);) {
      EXPECT_EQ(line.rfind("rompush: ", 0), 0u) << line;
    }
    EXPECT_TRUE(freeAgain || hungUp);
    std::printf("%s: exit %d after %lld ms\n", name.str().c_str(), result.ExitStatus, millis);
    std::fflush(stdout);
    if (testing::Test::HasFailure()) break;
  }
  std::printf("fault campaign, seed %lu, shard %lu/%lu: %lu runs, %lu ok, %lu failed by a fault, "
              "%lu too big\n",
              seed, shard, shards, passed + failedByFault + aborted, passed, failedByFault, aborted);
}

}  // namespace
}  // namespace rompush::e2e
