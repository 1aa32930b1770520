#include "cli/ignored_arguments.h"
#include "cli/option_scanner.h"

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
      // The long options' = is the short options' colon.
      {{"fw.hex", "-E=6", "-C=PTS1", "-B=9600"},
       {"-E=6 ignored: did you mean -E:6?", "-C=PTS1 ignored: did you mean -C:PTS1?",
        "-B=9600 ignored: did you mean -B:9600?"}},
      {{"fw.hex", "\\b115200"}, {"\\b115200 ignored: did you mean \\b:115200?"}},
      // A blank instead of the colon: the value became the file name.
      {{"fw.hex", "-C", "PTS0"},
       {"-C ignored: did you mean -C:PTS0? (PTS0 is taken as the file name)",
        "fw.hex ignored: only the last file name counts (PTS0)"}},
      {{"-E", "6", "fw.hex"},
       {"-E ignored: did you mean -E:6? (6 is taken as the file name)",
        "6 ignored: only the last file name counts (fw.hex)"}},
      // ... but only when the next argument looks like the value.
      {{"-C", "fw.hex"}, {"-C ignored: it needs a value, as in -C:PORT"}},
      {{"-E", "-W", "fw.hex"}, {"-E ignored: it needs a value, as in -E:TYPE"}},
      {{"fw.hex", "-O"}, {"-O ignored: it needs a value, as in -O:ADDR"}},
      // A value option with its colon and nothing after it.
      {{"fw.hex", "-J:"}, {"-J: has no value: write -J:ADDR"}},
      // ... or with a blank after it: the value became the file name.
      {{"fw.hex", "-E:", "6"},
       {"-E: 6: a blank after the colon; did you mean -E:6? (6 is taken as the file name)",
        "fw.hex ignored: only the last file name counts (6)"}},
      // Switches with a value, unknown letters, a lone prefix.
      {{"fw.hex", "-W:1"}, {"-W:1 ignored: -W takes no value (did you mean -W?)"}},
      {{"fw.hex", "-Q", "-Q:5", "-"},
       {"-Q ignored: unknown option", "-Q:5 ignored: unknown option -Q",
        "- ignored: no option letter follows the prefix"}},
      {{"fw.hex", "--"}, {"-- ignored: unknown option"}},
      // Long options.
      {{"fw.hex", "--verbose"}, {"--verbose ignored: unknown option"}},
      // Another tool's name for a letter option: the letter, with the value.
      {{"--port", "PTS1", "fw.hex"},
       {"--port ignored: unknown option; did you mean -C:PTS1? (PTS1 is taken as the file name)",
        "PTS1 ignored: only the last file name counts (fw.hex)"}},
      {{"fw.hex", "--port=PTS1", "--Baud=9600", "--verify"},
       {"--port=PTS1 ignored: unknown option; did you mean -C:PTS1?",
        "--Baud=9600 ignored: unknown option; did you mean -B:9600?",
        "--verify ignored: unknown option; did you mean -V?"}},
      {{"fw.hex", "--no-progress=1"}, {"--no-progress=1 ignored: --no-progress takes no value"}},
      {{"--map"}, {"--map ignored: it needs a value (--map=FILE or --map FILE)"}},
      {{"--map="}, {"--map= ignored: its value is empty (--map=FILE or --map FILE)"}},
      // Documented but not built yet; -h is what many tools take for help.
      {{"fw.hex", "-A", "/l"},
       {"-A has no effect: not available yet (start the bootloader for a firmware update)",
        "/l has no effect: not available yet (write a log file); --trace FILE writes a trace of the line"}},
      {{"-h", "-help", "-H:"},
       {"-h ignored: unknown option; did you mean -? or --help?",
        "-help ignored: unknown option; did you mean -? or --help?",
        "-H: ignored: unknown option; did you mean -? or --help?"}},
      // Mistyped long options: case, a prefix, a slip of one or two letters.
      {{"fw.hex", "--watc", "--WATCH", "--no-progres", "--lsit-ports", "--verison=1"},
       {"--watc ignored: unknown option; did you mean --watch?",
        "--WATCH ignored: unknown option; did you mean --watch?",
        "--no-progres ignored: unknown option; did you mean --no-progress?",
        "--lsit-ports ignored: unknown option; did you mean --list-ports?",
        "--verison=1 ignored: unknown option; did you mean --version?"}},
      {{"--lanse=2", "--l", "--xyz"},
       {"--lanse=2 ignored: unknown option; did you mean --lane or --lanes?",
        "--l ignored: unknown option; did you mean --lane, --lanes or --list-ports?",
        "--xyz ignored: unknown option"}},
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

namespace rompush {
namespace {

// An option the chosen mode does not use is named once (its last
// occurrence), whether its value would pass its check or not.
TEST(UnusedOptions, EachOptionTheModeDoesNotUseIsNamedOnce) {
  struct Case {
    std::vector<std::string> Args;
    unsigned Mode;
    std::vector<std::string> Lines;
  };
  const std::string download = " is ignored: an image file selects a download";
  const std::string command =
      " is ignored: without an image file, -C with -Z, -I or -X sends commands only";
  const std::string reset = " is ignored: -Z resets the emulator and sends nothing else";
  const Case cases[] = {
      {{"fw.hex", "-C:PTS0", "-E:6", "-W", "-V", "-R:50", "-B:9600"}, kUsedByDownload, {}},
      {{"fw.hex", "-Z", "-I:2", "-X:7", "-E:6"},
       kUsedByDownload,
       {"-Z" + download, "-I:2" + download, "-X:7" + download}},
      {{"fw.hex", "-I:zz", "-X:zz", "-X:1", "-Zap"},
       kUsedByDownload,
       {"-I:zz" + download, "-X:1" + download, "-Zap" + download}},
      {{"-C:PTS0", "-X:5", "-I:2", "-R:50", "-B:9600", "-S:1", "-T:9"}, kUsedByCommand, {}},
      {{"-C:PTS0", "-X:5", "-E:6", "-W", "-V", "-M:2", "-O:0", "-J:0", "-N:3", "-L"},
       kUsedByCommand,
       {"-E:6" + command, "-W" + command, "-V" + command, "-M:2" + command, "-O:0" + command,
        "-J:0" + command, "-N:3" + command}},
      {{"-C:PTS0", "-Z", "-X:5", "-I:2", "-R:50"},
       kUsedByCommand,
       {"-X:5" + reset, "-I:2" + reset, "-R:50" + reset}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"rompush"};
    for (const std::string& arg : c.Args) {
      argv.push_back(arg.c_str());
    }
    const CommandLine line = ScanCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(ExplainUnusedOptions(line, c.Mode), c.Lines) << c.Args.front();
  }
}

}  // namespace
}  // namespace rompush
