/*
 * Captures the printed help and checks its line count, its ending and two default values.
 */
#include "cli/help_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/recording_sink.h"
#include "support/report_text.h"

namespace rompush {
namespace {

using test::kStar;

TEST(Help, FiftyFourBoxedLinesThenClosingLine) {
  // PrintHelp takes no sink, so the recorder must exist before the call for its output to be
  // captured.
  test::RecordingSink out;
  const int result = PrintHelp();
  const std::string help = out.Report();
  EXPECT_EQ(result, 0);
  std::size_t lines = 0;
  std::size_t pos = 0;
  while ((pos = help.find('\n', pos)) != std::string::npos) {
    ++lines;
    ++pos;
  }
  EXPECT_EQ(lines, 54u + 2u);
  const std::string tail = "* " + std::string(71, ' ') + " *\n" + kStar + "\n";
  // A shorter text would make the subtraction below wrap around.
  ASSERT_GE(help.size(), tail.size());
  EXPECT_EQ(help.substr(help.size() - tail.size()), tail);
  EXPECT_NE(help.find("*              optional - default = 115200 baud"), std::string::npos);
  EXPECT_NE(help.find("*              optional - default = 1500 ms"), std::string::npos);
}

}  // namespace
}  // namespace rompush
