#include <gtest/gtest.h>

#include <string>

#include "emulator/eprom_types.h"
#include "emulator/firmware_info.h"

namespace rompush {
namespace {

// Checks that firmware answers are cut purely by position into fields of 4, 11, 8 and 8
// characters, whatever they contain, and that the model check then depends on the exact,
// case-sensitive tag. The other tests cover trimming one trailing character from an answer and
// looking up EPROM types by number, including the numbers just outside the range.
TEST(FirmwareInfo, FieldsByPositionAsTheyStand) {
  struct Case {
    std::string answer;
    FirmwareInfo expected;
    bool vrx2;
  };
  const Case cases[] = {
      // 31 characters and the CR: the CR lies beyond the version.
      {"VRX2Jan 01 202412:34:56V01.02.3\r", {"VRX2", "Jan 01 2024", "12:34:56", "V01.02.3"}, true},
      {"VRX1Jan 01 202412:34:56V01.02.3\r", {"VRX1", "Jan 01 2024", "12:34:56", "V01.02.3"}, false},
      // Beyond position 31 nothing counts.
      {"VRX2 date here time--version-EXTRA\r",
       {"VRX2", " date here ", "time--ve", "rsion-EX"},
       true},
      // Short answers give short or empty fields; the CR stays where it is.
      {"VRX2\r", {"VRX2", "\r", "", ""}, true},
      {"VRX2", {"VRX2", "", "", ""}, true},
      {"VRX\r", {"VRX\r", "", "", ""}, false},
      {"VRX", {"VRX", "", "", ""}, false},
      {"", {"", "", "", ""}, false},
      {"vrx2Jan 01 2024\r", {"vrx2", "Jan 01 2024", "\r", ""}, false},
      {" VRX2\r", {" VRX", "2\r", "", ""}, false},
  };
  for (const Case& c : cases) {
    const FirmwareInfo info = SplitFirmwareInfo(c.answer);
    EXPECT_EQ(info.ModelTag, c.expected.ModelTag) << c.answer;
    EXPECT_EQ(info.Date, c.expected.Date) << c.answer;
    EXPECT_EQ(info.Time, c.expected.Time) << c.answer;
    EXPECT_EQ(info.Version, c.expected.Version) << c.answer;
    EXPECT_EQ(PassesModelCheck(info), c.vrx2) << c.answer;
  }
}

// Exactly one character goes, so of two CRs one stays, and an empty answer stays empty.
TEST(FirmwareInfo, AnswersLoseOnlyTheirLastCharacter) {
  EXPECT_EQ(WithoutLastCharacter("16 MHz\r"), "16 MHz");
  EXPECT_EQ(WithoutLastCharacter("\r"), "");
  EXPECT_EQ(WithoutLastCharacter(""), "");
  EXPECT_EQ(WithoutLastCharacter("a\r\r"), "a\r");
}

TEST(EpromTypes, NamesAndCapacities) {
  const char* names[] = {"2716", "2732", "2764", "27128", "27256", "27512"};
  for (int type = 1; type <= 6; ++type) {
    const EpromTypeRow* found = FindEpromType(type);
    // Has to stop the test on null, because the next lines dereference the row.
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->Name, names[type - 1]);
    // Capacity doubles with each type: type 1 gives 2048, type 4 gives 16384 and type 6 gives
    // 65536.
    EXPECT_EQ(found->Capacity, 2048 << (type - 1));
  }
  EXPECT_EQ(FindEpromType(0), nullptr);
  EXPECT_EQ(FindEpromType(7), nullptr);
}

}  // namespace
}  // namespace rompush
