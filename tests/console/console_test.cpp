#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/utf8_columns.h"
#include "support/recording_sink.h"
#include "support/report_text.h"

namespace rompush {
namespace {

std::string Boxed(const std::string& text) {
  test::RecordingSink out;
  PrintBoxedLine(text);
  return out.Report();
}

using test::kStar;

TEST(BoxedLine, PadsCutsAndKeepsFrame) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string seventyOne(71, 'a');
  const Case cases[] = {
      {"", "* " + std::string(71, ' ') + " *\n"},
      {"ok", "* ok" + std::string(69, ' ') + " *\n"},
      {seventyOne, "* " + seventyOne + " *\n"},
      {seventyOne + "b", "* " + seventyOne + " *\n"},
      {"Error: the command confirmation timeout time cannot be converted to a numeric value !",
       "* Error: the command confirmation timeout time cannot be converted to a n *\n"},
      // A line feed counts as one character and is printed as it is.
      {std::string(68, 'x') + "\nyz and more", "* " + std::string(68, 'x') + "\nyz *\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Boxed(c.text), c.expected) << c.text;
  }
}

TEST(BoxedLine, CountsCharactersNotBytes) {
  // "ß" is two bytes in UTF-8 but one column: the line is as wide as the star line.
  const std::string german =
      "Fehler: die Reset Zeit außerhalb des Wertebereiches von 10ms - 500ms !";
  const std::string line = Boxed(german);
  EXPECT_EQ(CountCharacters(line), 76u);
  EXPECT_EQ(line, "* " + german + std::string(71 - CountCharacters(german), ' ') + " *\n");

  // A cut never splits a character: 70 ASCII then "ßß" keeps exactly one "ß".
  const std::string cut = Boxed(std::string(70, 'a') + "ßß");
  EXPECT_EQ(cut, "* " + std::string(70, 'a') + "ß *\n");
}

TEST(BoxedLine, SurvivesInvalidUtf8) {
  // Stray continuation bytes, a truncated sequence and 0xFF count one column each.
  std::string junk = "\x80\xBF\xC3\xFF\xE2\x82";
  junk += std::string(80, '\xC3');
  const std::string line = Boxed(junk);
  EXPECT_EQ(line.substr(0, 2), "* ");
  EXPECT_EQ(line.substr(line.size() - 3), " *\n");
  EXPECT_EQ(CountCharacters(line), 76u);
}

TEST(Banner, TitleMakersAndFrame) {
  test::RecordingSink out;
  PrintBanner();
  const std::string banner = out.Report();
  const std::string title = "ROMPUSH for VRX1 an VRX2 - Version 00.00.05";
  const std::string makers = "TAVERNIK and velumark";
  EXPECT_EQ(banner, "\n" + kStar + "* " + title + std::string(71 - title.size(), ' ') + " *\n" +
                        "* " + makers + std::string(71 - makers.size(), ' ') + " *\n" + kStar);
}

}  // namespace
}  // namespace rompush
