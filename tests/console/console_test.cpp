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
      // A line feed of the program's own texts counts as one character and
      // is printed as it is (outside text is shown safely first).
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

// Outside text (answers of the emulator, file and port names) is shown with
// one '?' per byte that could act on the terminal or is not UTF-8.
TEST(ShownSafely, ReplacesControlsAndMalformedUtf8) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"14.7456 MHz ~!{}", "14.7456 MHz ~!{}"},
      {"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\x1B]0;owned\x07\x1B[2J\x1B[31m", "?]0;owned??[2J?[31m"},
      {std::string("a\0b\x08\x7F\t\r\n", 8), "a?b?????"},
      {"\xC2\x80\xC2\x9B\xC2\xA0", "??\xC2\xA0"},  // C1 controls; U+00A0 is printable
      {"\x9B" "1m\xFF\xFE", "?1m??"},               // raw C1 byte, bytes never in UTF-8
      {"\xC0\xAF\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80", "????????????"},  // overlong, surrogate, > U+10FFFF
      {"\xE2\x82" "x\xF0\x9F\x98", "??x???"},                 // cut sequences
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownSafely(c.text), c.shown) << c.shown;
    test::RecordingSink out;
    PrintDiagnostic(c.text);
    ASSERT_EQ(out.Diagnostics().size(), 1u);
    EXPECT_EQ(out.Diagnostics()[0], c.shown);
    // One column per shown character: a box stays closed.
    const std::string line = Boxed("Status - " + ShownSafely(c.text));
    EXPECT_EQ(line, "* Status - " + c.shown +
                        std::string(62 - CountCharacters(c.shown), ' ') + " *\n");
  }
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
