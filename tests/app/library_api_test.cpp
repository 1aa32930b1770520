// librompush's public calls where no emulator is needed: loading, the map,
// and the failures a call gives before it opens a port.
#include "rompush/rompush.h"

#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace rompush {
namespace {

// The runs lie at 0x10 and 0x20, two bytes each, so the image spans 0x10 to 0x21. Offsets into it
// count from 0x10, not from address 0.
TEST(LibraryApi, LoadsAnImageWithWhatTheReportSays) {
  test::TempDir dir;
  const std::string file = dir.File("fw.hex");
  // Two runs with a gap of 0xFF between them.
  test::WriteFileBytes(file, ":020010000102EB\n:02002000ABCD66\n:00000001FF\n");
  const Result<Image> image = LoadImage(file);
  ASSERT_TRUE(image) << image.Error().Message;
  EXPECT_EQ(image.Value().Format(), "Intel HEX");
  EXPECT_EQ(image.Value().LoadAddress(), 0x10u);
  // 0x21 - 0x10 + 1 = 0x12: the size includes the fourteen gap bytes, not just the four bytes the
  // file carries.
  EXPECT_EQ(image.Value().Size(), 0x12);
  ASSERT_EQ(image.Value().Runs().size(), 2u);
  EXPECT_EQ(image.Value().Runs()[1].First, 0x20u);
  // A request for 100 bytes is cut to the 0x12 there are. Offset 5 is address 0x15, inside the
  // gap, and offset 0x11 is the last byte, at 0x21.
  const std::vector<std::uint8_t> bytes = image.Value().Bytes(0, 100);
  ASSERT_EQ(bytes.size(), 0x12u);
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[5], 0xFF);
  EXPECT_EQ(bytes[0x11], 0xCD);
  // CRC-16/ARC of 01 02, fourteen FF, AB CD.
  EXPECT_EQ(image.Value().Crc16(), 0xF90F);
  const Result<std::vector<std::string>> map = ImageMap(image.Value());
  ASSERT_TRUE(map);
  ASSERT_FALSE(map.Value().empty());
  EXPECT_EQ(map.Value().front(), "* Image map" + std::string(62, ' ') + " *");
}

TEST(LibraryApi, FailuresBeforeAnyPortIsOpened) {
  test::TempDir dir;
  struct Case {
    const char* Name;
    // Held by value, because each Result in the table is a temporary that is gone once its entry
    // is built.
    Failure Got;
    int ExitStatus;
    // The exit status is 1 in every case, so only this tells a file that could not be loaded from
    // a setting that was refused.
    Outcome Ended;
  };
  const std::string bin = dir.File("fw.bin");
  test::WriteFileBytes(bin, "\x01\x02");
  LineOptions oddRate;
  oddRate.BitRate = 96000;
  const std::string hex = dir.File("broken.hex");
  // The record announces two data bytes but ends after one.
  test::WriteFileBytes(hex, ":0200100001\n");
  // A raw binary carries no address, so this load needs the explicit 0; the same file without it
  // is one of the failures below.
  const Result<Image> loaded = LoadImage(bin, 0);
  ASSERT_TRUE(loaded);
  // What the program refuses in validation is refused alike, with its words.
  const Case cases[] = {
      {"missing file", LoadImage(dir.File("missing.hex")).Error(), 1, Outcome::NotLoaded},
      {"broken file", LoadImage(hex).Error(), 1, Outcome::NotLoaded},
      {"binary without its address", LoadImage(bin).Error(), 1, Outcome::Invalid},
      {"binary above the largest address", LoadImage(bin, 0xFFFFFF00u).Error(), 1,
       Outcome::Invalid},
      {"no such port", Emulator::Open({"PTS999999"}).Error(), 1, Outcome::Invalid},
      {"no port", Emulator::Open({}).Error(), 1, Outcome::Invalid},
      {"a network port that is no URL", Emulator::Open({"rfc2217://"}).Error(), 1,
       Outcome::Invalid},
      {"a port named twice", Emulator::Open({"tcp://127.0.0.1:9", "tcp://127.0.0.1:9"}).Error(), 1,
       Outcome::Invalid},
      {"a bit rate not in the list", Emulator::Open({"tcp://127.0.0.1:9"}, oddRate).Error(),
       1, Outcome::Invalid},
      {"three lanes in the map", ImageMap(loaded.Value(), 3).Error(), 1, Outcome::Invalid},
      {"a lane outside the map's lanes", ImageMap(loaded.Value(), 2, 2).Error(), 1,
       Outcome::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Got.ExitStatus, c.ExitStatus);
    EXPECT_EQ(c.Got.Outcome, c.Ended) << OutcomeName(c.Got.Outcome);
    EXPECT_FALSE(c.Got.Message.empty());
  }
}

}  // namespace
}  // namespace rompush
