// A seeded random fault campaign: random images (Intel HEX or binary, 0 to
// 65537 bytes), random -W/-V/-T, and zero to two random simulator faults a
// run. For every run: it ends within a bound derived from its timeouts; it
// exits 0 exactly when no fault that must fail it fired (an image too big
// for the 27512 aborts with 100 instead), and then the simulator saved the
// image and the CRC line agrees; a failed run prints no CRC line; stderr
// holds diagnostics only; the port can be opened and locked again at once.
//
// ROMPUSH_CAMPAIGN_RUNS (default 50) and ROMPUSH_CAMPAIGN_SEED (default 1)
// choose the campaign; each failure names its seed and run for replay.
// ROMPUSH_CAMPAIGN_SHARD=K/N runs only the runs k with k mod N = K (the
// test suite runs the campaign as N shards side by side): every run is drawn
// all the same, so the shards together are the whole campaign.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

// A fault whose effect on the run is certain once it fires.
Fault RandomFault(std::mt19937& rng) {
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
      // Well inside every timeout, with room for a busy machine: a query's
      // answer has 100 ms a character, a confirmation at least 600 ms.
      return {where + (query ? ",delay=5" : ",delay=20"), false};
    case 3:
      return {where + ",delay=3500"};  // past every timeout, "V"'s 3 s included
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
  unsigned long passed = 0, failedByFault = 0, aborted = 0;
  for (unsigned long k = 0; k < runs; ++k) {
    const bool hex = rng() % 2 == 0;
    std::size_t size = rng() % 65538;
    if (rng() % 4 == 0) size = rng() % 600;         // small images, and the empty one, often
    if (rng() % 10 == 0) size = 65536 + rng() % 2;  // the largest image, and one byte too many
    if (hex && size == 0) size = 1;                 // a HEX file without data is a loader error
    const bool blocks = rng() % 2 == 0;
    const bool verify = rng() % 2 == 0;
    const int timeoutMs = 600 + static_cast<int>(rng() % 600);
    std::vector<Fault> faults;
    for (unsigned n = rng() % 3; n > 0; --n) faults.push_back(RandomFault(rng));

    if (k % shards != shard) continue;  // drawn, so that the next run is the same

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
    // Ten seconds of exchanges, two 3.5 s delays, two timeouts, and the time
    // the transfer takes on a heavily loaded machine (a character transfer
    // makes two exchanges a byte, a block transfer one per 128 bytes).
    const long long exchanges =
        blocks ? static_cast<long long>(size) / 128 + 1 : 2 * static_cast<long long>(size);
    const auto bound = std::chrono::milliseconds(10000 + 7000 + 2 * 3000 + exchanges);
    long long millis = 0;
    const test::ProcessResult result = sim.Run(args, &millis, bound);
    const bool freeAgain = PortFreeAgain(sim.Port());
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
