// Answers no emulator should give, through the real rompush: what reaches
// stdout is safe to show (one '?' per control byte, DEL, C1 control or byte
// of invalid UTF-8, every box line closed) and the run ends with the status
// the answer calls for, within the bound a query has as a whole.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace rompush::e2e {
namespace {

constexpr char kQueryFailed[] = "Error COMPORT: [0x60200213] - Text not supported";

struct HostileCase {
  const char* Name;
  std::vector<std::string> SimArgs;
  std::string Line;  // the boxed line it must print, without "* " and the padding
  int ExitStatus;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.Name; }

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

// Every line of the report is empty, the star line, or a closed box line of
// 75 columns; no byte below 0x20 but the line feed, no DEL.
void ExpectReportIsSafe(const std::string& report) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << "byte " << int{byte} << " in: " << line;
    }
    if (line.empty() || line == std::string(75, '*')) continue;
    ASSERT_GE(line.size(), 4u) << line;
    EXPECT_EQ(line.substr(0, 2), "* ") << line;
    EXPECT_EQ(line.substr(line.size() - 2), " *") << line;
  }
}

class HostileAnswers : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileAnswers, PrintSafelyAndEndWithTheirStatus) {
  const HostileCase& c = GetParam();
  const SimRun run = RunAgainstSim(c.SimArgs, {"-C:{PORT}", "-I:1"});
  ASSERT_TRUE(run.Rompush.Exited) << "ended by signal " << run.Rompush.Signal;
  EXPECT_EQ(run.Rompush.ExitStatus, c.ExitStatus) << run.Rompush.Stdout;
  ExpectReportIsSafe(run.Rompush.Stdout);
  EXPECT_NE(run.Rompush.Stdout.find("* " + c.Line), std::string::npos) << run.Rompush.Stdout;
  // The closing star line ends every run.
  const std::string star(75, '*');
  ASSERT_GE(run.Rompush.Stdout.size(), star.size() + 1);
  EXPECT_EQ(run.Rompush.Stdout.substr(run.Rompush.Stdout.size() - star.size() - 1), star + "\n");
}

const std::string kStatusFitsTheBox = "Status - " + std::string(62, 'S');

INSTANTIATE_TEST_SUITE_P(
    Table, HostileAnswers,
    testing::Values(
        HostileCase{"TerminalEscapes",
                    {"--status-hex", Hex("\x1b]0;owned\x07\x1b[2J\x1b[31mred\x9b" "0m")},
                    "Status - ?]0;owned??[2J?[31mred?0m ",
                    0},
        HostileCase{"Controls", {"--status-hex", Hex("a\x07" "b\x08" "c\x7f" "d\te\x1a")},
                    "Status - a?b?c?d?e? ", 0},
        HostileCase{"InvalidUtf8AndC1", {"--status-hex", Hex("\xff\xfe\xc3(\xc2\x9b\xed\xa0\x80")},
                    "Status - ??" "?(???? ", 0},
        HostileCase{"ValidUtf8AsItCame", {"--status", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93"},
                    "Status - Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93 ", 0},
        HostileCase{"Nul", {"--status-hex", Hex(std::string("ab\0cd", 5))}, "Status - ab?cd ", 0},
        HostileCase{"LineFeedInside", {"--status", "line1\nline2"}, "Status - line1?line2 ", 0},
        HostileCase{"EscapeInFirmwareDate",
                    {"--firmware", "VRX2\x1b[31m15202612:00:00V1.04   "},
                    "Date: ?[31m152026 ",
                    0},
        HostileCase{"CrAlone", {"--status="}, "Status -  ", 0},
        HostileCase{"Exactly1024Bytes", {"--status", std::string(1024, 'S')}, kStatusFitsTheBox, 0},
        HostileCase{"Over1024Bytes", {"--status", std::string(1025, 'S')}, kQueryFailed, 213},
        HostileCase{"NeverEnding", {"--status", std::string(100000, 'x')}, kQueryFailed, 213},
        HostileCase{"OneBytePer90ms",
                    {"--status", std::string(60, 's'), "--fault", "cmd=U,trickle=90"},
                    kQueryFailed,
                    213},
        HostileCase{"LineFeedForCr", {"--answer-end", "0A"}, kQueryFailed, 213}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace rompush::e2e
