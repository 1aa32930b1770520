// Byte lanes and ELF images through the real rompush to the simulator: each
// lane of an image arrives at its lane address, the lane line stands in a box
// of its own after the loader's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/elf_fixtures.h"
#include "sim_fixture.h"
#include "support/report_text.h"

namespace rompush::e2e {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// Pads to eight uppercase digits, the form in which the tests compare both the record's fields and
// the report's addresses; a 32-bit value never needs more, so nine chars hold it with its
// terminator.
std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// Lane K of N worked out byte by byte, 0xFF where no byte reaches.
std::string ExpectedLane(const std::vector<unsigned char>& data, std::uint32_t address, int n,
                         int k) {
  // Both row bounds round down, so a partly covered row at either end counts as a whole one. With
  // 3001 bytes at 0x10003 and n = 2 the rows run from 0x8001 to 0x85DD, 1501 in all. The data must
  // not be empty, since the - 1 relies on a last byte.
  const std::uint32_t first = address / n;
  const std::uint32_t last = (address + static_cast<std::uint32_t>(data.size()) - 1) / n;
  std::string lane;
  for (std::uint32_t row = first; row <= last; ++row) {
    const std::uint32_t source = row * n + k;
    // The lower bound is tested first because the subtraction is unsigned. In the example above,
    // row 0x8001 of lane 0 asks for address 0x10002, one below the data, and yields 0xFF, while
    // lane 1 asks for 0x10003 and yields data[0].
    lane += source >= address && source - address < data.size()
                ? static_cast<char>(data[source - address])
                : '\xFF';
  }
  return lane;
}

TEST(LanesEndToEnd, EachLaneArrivesAtItsLaneAddress) {
  TempDir dir;
  const std::vector<unsigned char> data = PatternBytes(3001, 11);
  const std::uint32_t address = 0x10003;  // odd address, odd length
  WriteFileBytes(dir.File("fw.hex"), IntelHexText(data, address));
  // With four lanes the data begins at the last byte of row 0x4000, so lanes 0 to 2 start with a
  // filler byte and only lane 3 starts with data.
  const struct { int n, k; } lanes[] = {{2, 0}, {2, 1}, {4, 0}, {4, 1}, {4, 2}, {4, 3}};
  for (const auto& lane : lanes) {
    const std::string name = std::to_string(lane.k) + " of " + std::to_string(lane.n);
    SCOPED_TRACE("lane " + name);
    const SimRun run = RunAgainstSim(
        {}, {dir.File("fw.hex"), "-C:{PORT}", "-E:6", "-W", "--lanes=" + std::to_string(lane.n),
             "--lane=" + std::to_string(lane.k)});
    ASSERT_EQ(run.Rompush.ExitStatus, 0) << run.Rompush.Stdout;
    const std::string expected = ExpectedLane(data, address, lane.n, lane.k);
    const std::uint32_t laneAddress = address / lane.n;
    EXPECT_EQ(run.SavedImage, expected);
    EXPECT_EQ(run.Record.Value("address"), Hex8(laneAddress));
    EXPECT_EQ(run.Record.Value("size"), Hex8(static_cast<std::uint32_t>(expected.size())));
    EXPECT_EQ(run.Record.Value("crc-received"), run.Record.Value("crc-computed"));
    // Lane 1 of 4 reads "1, 5, 9, ...".
    const std::string addresses = std::to_string(lane.k) + ", " + std::to_string(lane.k + lane.n) +
                                  ", " + std::to_string(lane.k + 2 * lane.n) + ", ...";
    // The end address is inclusive, hence the - 1.
    const std::string upload = "Upload address range 0x" + Hex8(laneAddress) + " to 0x" +
                               Hex8(laneAddress + static_cast<std::uint32_t>(expected.size()) - 1);
    // One joined search string also pins the order and adjacency of the boxes; it stops after the
    // end address, so the port name is not compared.
    EXPECT_NE(
        run.Rompush.Stdout.find(test::Box("ok") + test::kStar +
                                test::Box("Byte lane " + name + " (addresses " + addresses + ")") +
                                test::kStar + "* " + upload),
        std::string::npos)
        << run.Rompush.Stdout;
  }
}

TEST(LanesEndToEnd, VerifyAndSizeCheckSeeTheLaneImage) {
  // 96 KiB do not fit a 27512; each of two lanes (48 KiB) does.
  TempDir dir;
  const std::vector<unsigned char> data = PatternBytes(96 * 1024, 3);
  WriteFileBytes(dir.File("big.hex"), IntelHexText(data, 0));
  const SimRun whole = RunAgainstSim({}, {dir.File("big.hex"), "-C:{PORT}", "-E:6", "-W"});
  EXPECT_EQ(whole.Rompush.ExitStatus, 100);
  // Here the lane options take their values as separate words, where the test above joins them
  // with an equals sign.
  const SimRun lane = RunAgainstSim(
      {}, {dir.File("big.hex"), "-C:{PORT}", "-E:6", "-W", "-V", "--lanes", "2", "--lane", "1"});
  EXPECT_EQ(lane.Rompush.ExitStatus, 0) << lane.Rompush.Stdout;
  EXPECT_EQ(lane.Record.Value("verify"), "yes");
  EXPECT_EQ(lane.SavedImage, ExpectedLane(data, 0, 2, 1));
}

TEST(LanesEndToEnd, ValidationFaultIsCountedAndNothingIsSent) {
  TempDir dir;
  WriteFileBytes(dir.File("fw.hex"), IntelHexText(PatternBytes(16, 1), 0));
  const SimRun run =
      RunAgainstSim({}, {dir.File("fw.hex"), "-C:{PORT}", "-E:6", "--lanes=3", "--lane=7"});
  EXPECT_EQ(run.Rompush.ExitStatus, 1);
  // The star line must follow these two boxes directly, so a further box about the lane number 7
  // would fail the match.
  EXPECT_NE(run.Rompush.Stdout.find(test::Box("Error: the number of byte lanes (--lanes) is "
                                              "invalid !") +
                                    test::Box("        are valid values 1, 2 and 4") + test::kStar),
            std::string::npos);
  EXPECT_EQ(run.Record.Value("opens"), "0");
}

// An ELF file under a .hex name: found by its magic, loaded at the lowest
// physical address of its segments, the gap between them 0xFF.
TEST(ElfEndToEnd, ElfBehindAHexNameIsDownloaded) {
  TempDir dir;
  const test::ElfBuilder be32(false, true);
  // The offset is asked for two segments, matching the two entries passed to Build.
  const std::uint64_t at = be32.PayloadOffset(2);
  // The segment at the higher address is listed first, so taking the first entry's address as the
  // start would fail. Its 64 does not lengthen the image: the four bytes at 0x2008 end it at
  // 0x200B.
  WriteFileBytes(dir.File("fw.hex"),
                 be32.Build({{1, at + 4, 0x2008, 4, 64}, {1, at, 0x2001, 4, 4}}, "ABCDEFGH"));
  const SimRun run = RunAgainstSim({}, {dir.File("fw.hex"), "-C:{PORT}", "-E:6", "-W"});
  ASSERT_EQ(run.Rompush.ExitStatus, 0) << run.Rompush.Stdout;
  EXPECT_NE(run.Rompush.Stdout.find(test::Box("Extract the ELF file ...") + test::Box("ok") +
                                    test::kStar +
                                    "* Upload address range 0x00002001 to "
                                    "0x0000200B over "),
            std::string::npos)
      << run.Rompush.Stdout;
  // Three filler bytes cover 0x2005 to 0x2007. The literal is split because E and F are hex digits
  // and would otherwise be read as part of the last escape.
  EXPECT_EQ(run.SavedImage,
            "ABCD\xFF\xFF\xFF"
            "EFGH");
  EXPECT_EQ(run.Record.Value("address"), "00002001");
}

}  // namespace
}  // namespace rompush::e2e
