// Byte lanes against srec_cat's -split filter, the 0xFF ends of a lane that
// starts or ends between its bytes, and the lane line.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "image/byte_lanes.h"
#include "support/process.h"

namespace rompush {
namespace {

// The bytes of one extracted lane and the lane's load address, which counts rows of count bytes
// and not single bytes.
struct Lane {
  std::string Bytes;
  std::uint32_t Address = 0;
};

SparseImageBuffer ImageOf(const std::string& bytes) {
  SparseImageBuffer image;
  EXPECT_TRUE(image.SetLength(static_cast<std::int32_t>(bytes.size())));
  image.Write(0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return image;
}

// Extracts one lane into an image and an address that both hold other values beforehand, so a call
// that leaves either untouched shows up in the comparisons.
Lane Split(const std::string& bytes, std::uint32_t address, int count, int lane) {
  const SparseImageBuffer image = ImageOf(bytes);
  SparseImageBuffer laneImage;
  EXPECT_TRUE(laneImage.SetLength(5));  // emptied first
  Lane result;
  result.Address = 0x5A5A5A5A;
  EXPECT_TRUE(ExtractByteLane(image, address, count, lane, laneImage, result.Address));
  // The string needs its full size before Read copies into its storage.
  result.Bytes.resize(static_cast<std::size_t>(laneImage.Length()));
  laneImage.Read(0, reinterpret_cast<unsigned char*>(result.Bytes.data()), result.Bytes.size());
  return result;
}

TEST(ByteLanes, EndsNoByteReachesAreFF) {
  // Bytes 10..16 at 0x1001..0x1007.
  const std::string bytes = "\x10\x11\x12\x13\x14\x15\x16";
  struct Case {
    int count, lane;
    std::string expected;
    std::uint32_t address;
  };
  // A byte belongs to lane address % count and row address / count. For two lanes, 0x1001 to
  // 0x1007 cover rows 0x800 to 0x803. Lane 0 would start with the byte at 0x1000, which the image
  // lacks, so 0xFF stands there and 0x11 from 0x1002 follows.
  const Case cases[] = {
      {2, 0, std::string("\xFF\x11\x13\x15"), 0x800},
      {2, 1, std::string("\x10\x12\x14\x16"), 0x800},
      {4, 0, std::string("\xFF\x13"), 0x400},
      {4, 1, std::string("\x10\x14"), 0x400},
      {4, 2, std::string("\x11\x15"), 0x400},
      {4, 3, std::string("\x12\x16"), 0x400},
      {1, 0, bytes, 0x1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("lane " + std::to_string(c.lane) + " of " + std::to_string(c.count));
    const Lane lane = Split(bytes, 0x1001, c.count, c.lane);
    EXPECT_EQ(lane.Bytes, c.expected);
    EXPECT_EQ(lane.Address, c.address);
  }
  // One byte: the other lanes hold one 0xFF at its row.
  EXPECT_EQ(Split("\x42", 0x6, 4, 2).Bytes, "\x42");
  // Address 6 is in lane 2 of 4, as 6 % 4 = 2, so lane 0 has nothing but the fill.
  EXPECT_EQ(Split("\x42", 0x6, 4, 0).Bytes, "\xFF");
  // The top of the address space.
  const Lane top = Split("\x01\x02\x03", 0xFFFFFFFD, 2, 1);
  // The odd addresses 0xFFFFFFFD and 0xFFFFFFFF hold bytes 1 and 3, and 0xFFFFFFFD / 2 is row
  // 0x7FFFFFFE.
  EXPECT_EQ(top.Bytes, "\x01\x03");
  EXPECT_EQ(top.Address, 0x7FFFFFFEu);
  EXPECT_EQ(Split("", 0x1001, 2, 1).Bytes, "");
}

TEST(ByteLanes, SameAsSrecCatSplit) {
  test::TempDir dir;
  const test::ProcessResult found = test::RunProcess("/bin/sh", {"-c", "command -v srec_cat"});
  ASSERT_TRUE(found.Exited && found.ExitStatus == 0) << "srec_cat is needed (Debian: srecord)";
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 random(15);
  struct Case {
    std::uint32_t address;
    std::size_t length;
  };
  // Even and odd load addresses and lengths, one across a lane chunk (4096 rows).
  const Case cases[] = {{0x0, 64}, {0x1001, 7}, {0x2003, 1001}, {0x10002, 20000}, {0x7, 3}};
  for (const Case& c : cases) {
    std::string bytes(c.length, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    test::WriteFileBytes(dir.File("in.bin"), bytes);
    for (int count : {2, 4}) {
      for (int lane = 0; lane < count; ++lane) {
        SCOPED_TRACE(std::to_string(c.address) + "+" + std::to_string(c.length) + " lane " +
                     std::to_string(lane) + " of " + std::to_string(count));
        // low is the first row and high the one after the last: 7 bytes at 0x1001 in two lanes
        // give 0x800 and 0x1007 / 2 + 1 = 0x804.
        const std::uint32_t low = c.address / static_cast<std::uint32_t>(count);
        const std::uint32_t high =
            static_cast<std::uint32_t>((c.address + c.length - 1) / static_cast<unsigned>(count)) +
            1;
        char command[512];
        // The fill works on the result of the split and puts 0xFF into rows of the lane that got
        // no byte. The last offset moves the lane down to address 0, because binary output would
        // otherwise begin with padding for all rows below low.
        std::snprintf(command, sizeof command,
                      "cd '%s' && srec_cat '(' in.bin -binary -offset %u -split %d %d ')' "
                      "-fill 0xFF %u %u -offset -%u -o ref.bin -binary",
                      dir.Path().c_str(), c.address, count, lane, low, high, low);
        const test::ProcessResult made = test::RunProcess("/bin/sh", {"-c", command});
        // Stops the test here, since ref.bin may still be there from the round before and would be
        // compared in place of a new one.
        ASSERT_TRUE(made.Exited && made.ExitStatus == 0) << made.Stderr;
        const Lane ours = Split(bytes, c.address, count, lane);
        EXPECT_EQ(ours.Bytes, test::ReadFileBytes(dir.File("ref.bin")));
        EXPECT_EQ(ours.Address, low);
      }
    }
  }
}

TEST(ByteLanes, LaneLineNamesTheFirstAddresses) {
  // The addresses start at the lane number and go up by the number of lanes: 3, 3 + 4 = 7, 11.
  EXPECT_EQ(ByteLaneLine(2, 0), "Byte lane 0 of 2 (addresses 0, 2, 4, ...)");
  EXPECT_EQ(ByteLaneLine(2, 1), "Byte lane 1 of 2 (addresses 1, 3, 5, ...)");
  EXPECT_EQ(ByteLaneLine(4, 3), "Byte lane 3 of 4 (addresses 3, 7, 11, ...)");
}

}  // namespace
}  // namespace rompush
