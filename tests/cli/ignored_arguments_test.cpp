#include "cli/ignored_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rompush {
namespace {

std::vector<std::string> Explain(std::vector<std::string> args) {
  args.insert(args.begin(), "rompush");
  std::vector<const char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
  }
  return ExplainIgnoredArguments(static_cast<int>(argv.size()), argv.data());
}

struct IgnoredCase {
  std::vector<std::string> Args;
  std::vector<std::string> Lines;
};

TEST(IgnoredArguments, EachIgnoredArgumentIsNamedWithItsLikelyIntent) {
  const std::vector<IgnoredCase> cases = {
      // Everything counts: no line.
      {{"fw.hex", "-C:PTS0", "-E:6", "-W", "-V", "/?", "--no-progress", "--map", "x.hex"}, {}},
      {{"-Verify", "\\w", "--map=x.hex", "/C:COM1"}, {}},
      // A value letter without its colon.
      {{"fw.hex", "-E6"}, {"-E6 ignored: did you mean -E:6?"}},
      {{"fw.hex", "\\b115200"}, {"\\b115200 ignored: did you mean \\b:115200?"}},
      // A blank instead of the colon: the value became the file name.
      {{"fw.hex", "-C", "PTS0"},
       {"-C ignored: did you mean -C:PTS0? (PTS0 is taken as the file name)",
        "fw.hex ignored: only the last file name counts (PTS0)"}},
      {{"-E", "6", "fw.hex"},
       {"-E ignored: did you mean -E:6? (6 is taken as the file name)",
        "6 ignored: only the last file name counts (fw.hex)"}},
      // ... but only when the next argument looks like the value.
      {{"-C", "fw.hex"}, {"-C ignored: it needs a value, as in -C:VALUE"}},
      {{"-E", "-W", "fw.hex"}, {"-E ignored: it needs a value, as in -E:VALUE"}},
      {{"fw.hex", "-O"}, {"-O ignored: it needs a value, as in -O:VALUE"}},
      // A value option with its colon and nothing after it.
      {{"fw.hex", "-J:"}, {"-J: has no value: write -J:VALUE"}},
      // Switches with a value, unknown letters, a lone prefix.
      {{"fw.hex", "-W:1"}, {"-W:1 ignored: -W takes no value (did you mean -W?)"}},
      {{"fw.hex", "-Q", "-Q:5", "-"},
       {"-Q ignored: unknown option", "-Q:5 ignored: unknown option -Q",
        "- ignored: no option letter follows the prefix"}},
      {{"fw.hex", "--"}, {"-- ignored: unknown option"}},
      // Long options.
      {{"fw.hex", "--verbose"}, {"--verbose ignored: unknown option"}},
      {{"fw.hex", "--no-progress=1"}, {"--no-progress=1 ignored: --no-progress takes no value"}},
      {{"--map"}, {"--map ignored: it needs a value (--map=VALUE or --map VALUE)"}},
      {{"--map="}, {"--map= ignored: its value is empty (--map=VALUE or --map VALUE)"}},
      // "--map FILE" takes FILE: it is neither a file name nor ignored.
      {{"--map", "-E6"}, {}},
  };
  for (const IgnoredCase& c : cases) {
    std::string line;
    for (const std::string& arg : c.Args) {
      line += "[" + arg + "] ";
    }
    EXPECT_EQ(Explain(c.Args), c.Lines) << line;
  }
}

}  // namespace
}  // namespace rompush
