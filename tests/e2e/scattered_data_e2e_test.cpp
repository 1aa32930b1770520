// Files of little data scattered over a wide span, made by the test: 32768
// one-byte records 64 KiB apart (Intel HEX, S37; and moved by i % 4 so that
// four byte lanes all get data) and four bytes spread over 2 GiB. The map,
// the map of four lanes and a download over four lanes must end with their
// report in bounded time and memory: memory follows the data, not the span.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bounded_run.h"
#include "image/hex_fixtures.h"
#include "image/srecord_fixtures.h"
#include "sim_fixture.h"
#include "support/process.h"

namespace rompush::e2e {
namespace {

constexpr long kPeakRssLimitKib = 24 * 1024;
constexpr unsigned kRecords = 32768;

// One data byte every 64 KiB, at offset (i % spread) in its 64 KiB.
std::string ScatteredHex(unsigned spread) {
  std::string text;
  for (unsigned i = 0; i < kRecords; ++i) {
    text += test::LinearRecord(i) + "\n" +
            test::DataRecord(i % spread, {static_cast<std::uint8_t>(i)}) + "\n";
  }
  return text + test::kEndRecord + "\n";
}

std::string ScatteredS37() {
  std::string text;
  for (unsigned i = 0; i < kRecords; ++i) {
    text += test::SRecordLine('3', i << 16, {static_cast<std::uint8_t>(i)}) + "\n";
  }
  return text + test::SRecordLine('7', 0, {}) + "\n";
}

std::string SpreadHex() {
  std::string text;
  const unsigned spread[] = {0, 0x2AAAAAAA, 0x55555554, 0x7FFFFFFE};
  for (unsigned k = 0; k < 4; ++k) {
    text += test::LinearRecord(spread[k] >> 16) + "\n" +
            test::DataRecord(spread[k] & 0xFFFF, {static_cast<std::uint8_t>(k + 1)}) + "\n";
  }
  return text + test::kEndRecord + "\n";
}

struct ScatteredCase {
  const char* Name;
  const char* File;
  std::function<std::string()> Contents;
  // FILE stands for the file, PORTS for -C: with Simulators simulators.
  std::vector<std::string> Args;
  const char* Report;  // a line of stdout
  int ExitStatus;
  int Simulators = 0;
};

std::vector<ScatteredCase> ScatteredCases() {
  const auto hex = [] { return ScatteredHex(1); };
  const auto lanesHex = [] { return ScatteredHex(4); };
  return {
      {"hex_map",
       "scattered.hex",
       hex,
       {"--map", "FILE"},
       "* 32752 more runs: 32752 bytes in 0x00100000",
       0},
      {"hex_map_four_lanes",
       "scattered.hex",
       lanesHex,
       {"--map", "FILE", "--lanes=4"},
       "* No EPROM type holds every lane",
       0},
      {"s37_map", "scattered.s37", ScatteredS37, {"--map", "FILE"}, "* CRC16: C4B3", 0},
      {"s37_map_four_lanes",
       "scattered.s37",
       ScatteredS37,
       {"--map", "FILE", "--lanes=4"},
       "* Byte lane 3 of 4",
       0},
      {"spread_map_four_lanes",
       "spread.hex",
       SpreadHex,
       {"--map", "FILE", "--lanes=4"},
       "* Byte lane 3 of 4",
       0},
      // Loaded and split, then refused by every emulator as too big (-E:6).
      {"hex_download_four_lanes",
       "scattered.hex",
       lanesHex,
       {"FILE", "PORTS", "--lanes=4", "-E:6", "-W"},
       "* Error, The data is too big for the EPROM 27512 !",
       100,
       4},
      {"spread_download_one_lane",
       "spread.hex",
       SpreadHex,
       {"FILE", "PORTS", "--lanes=2", "--lane=0", "-E:6"},
       "* Error, The data is too big for the EPROM 27512 !",
       100,
       1},
  };
}

// The case's name, so that the test's name is the same in every build.
void PrintTo(const ScatteredCase& c, std::ostream* out) { *out << c.Name; }

class ScatteredData : public ::testing::TestWithParam<ScatteredCase> {};

TEST_P(ScatteredData, EndsWithItsReportInBoundedTimeAndMemory) {
  const ScatteredCase& scattered = GetParam();
  test::TempDir dir;
  const std::string path = dir.File(scattered.File);
  test::WriteFileBytes(path, scattered.Contents());
  std::vector<std::unique_ptr<SimHarness>> sims;
  std::vector<std::string> args;
  for (const std::string& arg : scattered.Args) {
    if (arg == "FILE") {
      args.push_back(path);
    } else if (arg == "PORTS") {
      std::string ports;
      for (int k = 0; k < scattered.Simulators; ++k) {
        sims.push_back(std::make_unique<SimHarness>(std::vector<std::string>{}));
        ports += (ports.empty() ? "-C:" : ",") + sims.back()->Port();
      }
      args.push_back(ports);
    } else {
      args.push_back(arg);
    }
  }
  ExpectBoundedRun("scattered", scattered.Name, args, scattered.ExitStatus, scattered.Report,
                   kPeakRssLimitKib);
}

INSTANTIATE_TEST_SUITE_P(Files, ScatteredData, ::testing::ValuesIn(ScatteredCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace rompush::e2e
