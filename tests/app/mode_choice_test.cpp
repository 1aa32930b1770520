/*
 * Checks which run mode a command line selects, using a table of argument lists. Each row goes
 * through the real scanner before SelectMode sees its markers, so the rows also pin down which
 * spellings count as options. Download is the expected result wherever the conditions for command
 * mode are not all met.
 */
#include "app/mode_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/option_scanner.h"

namespace rompush {
namespace {

// argv borrows the strings of args, which outlive the call; its first entry stands for the program
// name and is not taken for a file name.
RunMode ModeFor(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"rompush"};
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
  }
  return SelectMode(ScanCommandLine(static_cast<int>(argv.size()), argv.data()).Markers);
}

TEST(ModeChoice, CommandModeNeedsPortAndResetRelayOrMirror) {
  struct Case {
    std::vector<std::string> args;
    RunMode expected;
  };
  const Case cases[] = {
      {{}, RunMode::Download},
      {{"-C:COM1", "-Z"}, RunMode::Command},
      {{"-C:COM1", "-Zap"}, RunMode::Command},
      {{"-C:COM1", "-X:3"}, RunMode::Command},
      {{"-C:COM1", "-I:2", "-R:55"}, RunMode::Command},
      {{"/c:com2", "/Z"}, RunMode::Command},
      {{"-C:", "-Z"}, RunMode::Command},  // an empty port is validation's business
      {{"-Z"}, RunMode::Download},
      {{"-X:3", "-I:2"}, RunMode::Download},
      {{"-C:COM1"}, RunMode::Download},
      {{"-C:COM1", "-R:55"}, RunMode::Download},
      {{"-C:COM1", "-V", "-W", "-L", "-M:1", "-E:6"}, RunMode::Download},
      {{"-C", "-Z"}, RunMode::Download},        // -C without ':' is ignored
      {{"-C:COM1", "-Z:"}, RunMode::Download},  // -Z with ':' is ignored
      // A file name always selects download mode.
      {{"-C:COM1", "-Z", "image.hex"}, RunMode::Download},
      {{"image.hex", "-C:COM1", "-X:1", "-I:1"}, RunMode::Download},
      {{"-C:COM1", "-Z", "/home/me/fw.hex"}, RunMode::Download},
      {{"-C:COM1", "-Z", ""}, RunMode::Download},
  };
  for (const Case& c : cases) {
    // The joined arguments identify a failing row; an empty argument shows only as an extra blank.
    std::string line;
    for (const std::string& arg : c.args) {
      line += arg + " ";
    }
    EXPECT_EQ(ModeFor(c.args), c.expected) << line;
  }
}

}  // namespace
}  // namespace rompush
