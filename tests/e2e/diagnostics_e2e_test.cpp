// What rompush tells a person on stderr, end to end against the simulator:
// the progress line (only on a terminal) and why a port could not be used.
// stdout stays the report whatever stderr is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sim_fixture.h"

namespace rompush::e2e {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> DemoArgs(const std::string& port, const std::vector<std::string>& more) {
  std::vector<std::string> args = {ProjectFile("examples/demo.hex"), "-C:" + port, "-E:6", "-V"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(ProgressEndToEnd, ShownOnATerminalOnlyAndClearedBeforeTheNextReportLine) {
  for (const bool blocks : {false, true}) {
    SCOPED_TRACE(blocks ? "block transfer" : "character transfer");
    // No confirmation timeout (-T:0) and a deadline of the test's own: the
    // subject is the progress line, not how fast a busy machine answers.
    const std::vector<std::string> mode =
        blocks ? std::vector<std::string>{"-W", "-T:0"} : std::vector<std::string>{"-T:0"};
    // One simulator per run: what is compared is rompush's output, not how
    // the simulator takes connections one right after the other.
    const auto runAgainstSimulator = [](std::vector<std::string> args, bool terminalStderr) {
      SimHarness sim({});
      args = DemoArgs(sim.Port(), args);
      const auto deadline = std::chrono::minutes(5);
      test::ProcessResult result = terminalStderr
                                       ? test::RunProcessWithTerminalStderr(ROMPUSH_BIN, args, deadline)
                                       : test::RunRompush(args, deadline);
      SimRun run;
      sim.Finish(run);
      // The upload line names the simulator's port, whose number (and so
      // the line's padding) differs from run to run; the rest must agree.
      result.Stdout = WithPortPlaceholder(result.Stdout, sim.Port());
      return result;
    };
    const test::ProcessResult piped = runAgainstSimulator(mode, false);
    const test::ProcessResult terminal = runAgainstSimulator(mode, true);
    std::vector<std::string> off = mode;
    off.push_back("--no-progress");
    const test::ProcessResult switchedOff = runAgainstSimulator(off, true);

    for (const test::ProcessResult* result : {&piped, &terminal, &switchedOff}) {
      ASSERT_TRUE(result->Exited);
      EXPECT_EQ(result->ExitStatus, 0) << result->Stdout << result->Stderr;
      EXPECT_EQ(result->Stdout, piped.Stdout);  // the report does not change
    }
    EXPECT_EQ(piped.Stderr, "");
    EXPECT_EQ(switchedOff.Stderr, "");
    // At least the first check point draws the line; the last draw is
    // erased again before the report goes on.
    EXPECT_TRUE(Contains(terminal.Stderr, "\rsending ")) << terminal.Stderr;
    EXPECT_TRUE(Contains(terminal.Stderr, " / 8192 bytes ")) << terminal.Stderr;
    EXPECT_TRUE(Contains(terminal.Stderr, "\rverifying 8192 bytes ...")) << terminal.Stderr;
    const std::size_t lastDraw = terminal.Stderr.rfind("\rverifying");
    EXPECT_TRUE(Contains(terminal.Stderr.substr(lastDraw), "\r\x1b[K")) << terminal.Stderr;
  }
}

TEST(OpenFailureEndToEnd, BusyPortNamesTheProcessThatHoldsIt) {
  SimHarness sim({"--lock"});
  const test::ProcessResult result = test::RunRompush(DemoArgs(sim.Port(), {"-W"}));
  SimRun run;
  sim.Finish(run);
  ASSERT_TRUE(result.Exited);
  EXPECT_EQ(result.ExitStatus, 201);
  const std::string device = "/dev/pts/" + sim.Port().substr(3);
  EXPECT_TRUE(Contains(result.Stderr, "rompush: cannot open " + device + " (port " + sim.Port() +
                                          "): Device or resource busy\n"))
      << result.Stderr;
  EXPECT_TRUE(Contains(result.Stderr, "rompush: " + device + " is busy: held by process "))
      << result.Stderr;
  EXPECT_TRUE(Contains(result.Stderr, " (vrxsim)\n")) << result.Stderr;
}

// A program that opens the port without a lock takes answers off the line:
// when one is missing, the other opener is named (here this test, which
// holds the device open); without one, no such line.
TEST(OtherReaderEndToEnd, AMissingAnswerNamesTheOtherProgramThatHasTheDeviceOpen) {
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "not held");
    SimHarness sim({"--fault", "block=2,silent"});
    const std::string device = "/dev/pts/" + sim.Port().substr(3);
    const int fd = held ? open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    ASSERT_EQ(fd >= 0, held);
    const test::ProcessResult result = test::RunRompush(DemoArgs(sim.Port(), {"-W", "-T:300"}));
    if (fd >= 0) {
      close(fd);
    }
    SimRun run;
    sim.Finish(run);
    ASSERT_TRUE(result.Exited);
    EXPECT_EQ(result.ExitStatus, 210) << result.Stderr;
    const std::string named = "rompush: " + device + " is open in another program as well: process " +
                              std::to_string(getpid()) + " (";
    EXPECT_EQ(Contains(result.Stderr, named), held) << result.Stderr;
    EXPECT_EQ(Contains(result.Stderr, "is open in another program"), held) << result.Stderr;
  }
}

TEST(OpenFailureEndToEnd, MissingPortNamesTheDeviceTriedAndThePortsThere) {
  for (const auto& [port, device] : std::vector<std::pair<std::string, std::string>>{
           {"COM99", "there is no device /dev/ttyS98"},
           {"NOPE9", "no device in /dev has that name (in any case)"},
           {"PTS999", "there is no device /dev/pts/999"}}) {
    const test::ProcessResult result =
        test::RunRompush({ProjectFile("examples/demo.hex"), "-C:" + port, "-E:6"});
    ASSERT_TRUE(result.Exited);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_TRUE(Contains(result.Stdout, "Error: the comport does not exist !"));
    EXPECT_TRUE(Contains(result.Stderr, "rompush: port " + port + ": " + device + "\n"))
        << result.Stderr;
    // The second line lists what there is (or says there is nothing).
    EXPECT_TRUE(Contains(result.Stderr, "rompush: serial ports here: ") ||
                Contains(result.Stderr, "rompush: no serial ports found\n"))
        << result.Stderr;
  }
}

// A terminal that takes no escape sequences (TERM=dumb) gets its progress
// line erased with blanks; a port name with a folder in it is pointed to its
// device path.
TEST(TerminalManners, DumbTerminalAndAPortPath) {
  SimHarness sim({});
  const test::ProcessResult dumb = test::RunProcessWithTerminalStderr(
      "/usr/bin/env", {"TERM=dumb", ROMPUSH_BIN, ProjectFile("examples/demo.hex"),
                       "-C:" + sim.Port(), "-E:6"});
  EXPECT_EQ(dumb.ExitStatus, 0) << dumb.Stderr;
  EXPECT_TRUE(Contains(dumb.Stderr, "\rsending ")) << dumb.Stderr;
  EXPECT_FALSE(Contains(dumb.Stderr, "\x1b")) << dumb.Stderr;

  const std::string number = sim.Port().substr(3);
  const test::ProcessResult path =
      test::RunRompush({ProjectFile("examples/demo.hex"), "-C:pts/" + number, "-E:6"});
  EXPECT_EQ(path.ExitStatus, 1);
  EXPECT_TRUE(Contains(path.Stderr, "did you mean -C:/dev/pts/" + number + " (or -C:PTS" + number +
                                        ")?"))
      << path.Stderr;
}

// Slips a newcomer makes, through the real binary: each gets the line that
// names the right spelling, and --lane without --lanes loads nothing.
TEST(NewcomerSlips, EachIsNamedWithTheRightSpelling) {
  SimHarness sim({});
  const std::string demo = ProjectFile("examples/demo.hex");
  struct Case {
    std::vector<std::string> Args;
    int ExitStatus;
    std::string Said;
  };
  const Case cases[] = {
      {{demo, "-C:{PORT}", "-E=6", "-W"}, 100, "rompush: -E=6 ignored: did you mean -E:6?\n"},
      {{demo, "--port", "{PORT}", "-E:6"}, 2,
       "rompush: --port ignored: unknown option; did you mean -C:{PORT}?"},
      {{demo, "-C:{PORT}", "-E:6", "--lane=0"}, 1,
       "rompush: --lane=0: a byte lane needs the number of lanes: give --lanes=2 or --lanes=4 "
       "with it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[1] + " " + c.Args[2]);
    const test::ProcessResult run = sim.Run(c.Args);
    EXPECT_EQ(run.ExitStatus, c.ExitStatus) << run.Stderr;
    std::string said = c.Said;
    if (const std::size_t at = said.find("{PORT}"); at != std::string::npos) {
      said.replace(at, 6, sim.Port());
    }
    EXPECT_NE(run.Stderr.find(said), std::string::npos) << run.Stderr;
  }
  SimRun seen;
  sim.Finish(seen);
  EXPECT_EQ(seen.Record.Value("data-bytes"), "0");  // not one of them loaded a byte
}

}  // namespace
}  // namespace rompush::e2e
