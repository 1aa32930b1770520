// --lanes=N and --lane=K: both spellings of a value, and each fault reported
// as a boxed validation message that counts as one error.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/option_scanner.h"
#include "cli/settings_validation.h"
#include "console/console.h"
#include "support/process.h"
#include "support/pseudo_terminal.h"
#include "support/recording_sink.h"
#include "support/report_text.h"

namespace rompush {
namespace {

struct Outcome {
  int Errors = 0;
  std::string Output;
  ByteLanes Lanes;
  std::string Ports;  // the port value as checked
};

// Runs a whole command line through the scanner and the validation and keeps what was counted,
// printed and accepted. Port names are checked for existence, so the fixture holds two real
// pseudo-terminals; the second is needed only for port lists.
class LaneValidation : public testing::Test {
 protected:
  // The file holds just the Intel HEX end record. The members are initialized before this body
  // runs, so the path is ready here.
  LaneValidation() { test::WriteFileBytes(hexFile_, ":00000001FF\n"); }

  Outcome Validate(const std::vector<std::string>& extra) const {
    return ValidateWithPort(pty_.PortName(), extra);
  }

  Outcome ValidateWithPort(const std::string& port, const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"rompush", hexFile_, "-C:" + port};
    args.insert(args.end(), extra.begin(), extra.end());
    // The pointers refer to the strings in args, so they are collected only after the last
    // insertion, which could move the strings, and args must stay alive and unchanged while they
    // are in use.
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    const CommandLine line = ScanCommandLine(static_cast<int>(argv.size()), argv.data());
    test::RecordingSink out;
    const ValidatedSettings checked = ValidateDownloadSettings(line);
    out.Render(checked.Said);
    return {checked.ErrorCount, out.Report(), checked.Lanes, checked.Settings.PortName};
  }

  test::PseudoTerminal pty_;
  test::PseudoTerminal second_;
  // Must stay declared before hexFile_, whose initializer asks it for the path; members are
  // initialized in the order of declaration.
  test::TempDir dir_;
  const std::string hexFile_ = dir_.File("image.hex");
};

// Each line gets a box of its own, while the star line and the help box follow once at the end. A
// fault with a hint therefore prints two boxes yet counts as one error.
std::string FailureOutput(const std::vector<std::string>& lines) {
  std::string report;
  for (const std::string& line : lines) report += test::Box(line);
  return report + test::kStar + test::HelpBox();
}

// The lane stays empty unless --lane is given, even when there is just one lane. The options may
// come in either order, and blanks around a value are dropped: "--lanes= 4 " counts as 4.
TEST_F(LaneValidation, AcceptedLanesInBothSpellings) {
  struct Case {
    std::vector<std::string> args;
    int count;
    std::optional<int> lane;
  };
  const std::vector<Case> cases = {
      {{}, 1, std::nullopt},
      {{"--lanes=1"}, 1, std::nullopt},
      {{"--lanes=1", "--lane=0"}, 1, 0},
      {{"--lanes=2", "--lane=1"}, 2, 1},
      {{"--lanes", "4", "--lane", "3"}, 4, 3},
      {{"--lane=2", "--lanes= 4 "}, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome o = Validate(c.args);
    EXPECT_EQ(o.Errors, 0);
    EXPECT_EQ(o.Output, "");
    EXPECT_EQ(o.Lanes.Count, c.count);
    EXPECT_EQ(o.Lanes.Lane, c.lane);
  }
}

// Lanes are numbered from 0, so the upper limit in the messages is the count less one: with
// --lanes=4, lane 4 is already outside 0 - 3. A bad count hides any complaint about the lane,
// since no range can be derived from it. With a colon, as in --lanes:2, the count is not taken at
// all, so --lane=0 is reported as lacking it.
TEST_F(LaneValidation, EachFaultIsOneBoxedError) {
  const std::string badCount = "Error: the number of byte lanes (--lanes) is invalid !";
  const std::string counts = "        are valid values 1, 2 and 4";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {{"--lanes=3", "--lane=0"}, {badCount, counts}},
      {{"--lanes=0"}, {badCount, counts}},
      {{"--lanes=two", "--lane=1"}, {badCount, counts}},
      {{"--lanes=2"},
       {"Error: the byte lane (--lane) is missing !", "        are valid values 0 to 1"}},
      {{"--lanes=4", "--lane=x"},
       {"Error: the byte lane (--lane) cannot be converted to a numeric value !",
        "        are valid values 0 to 3"}},
      {{"--lanes=4", "--lane=4"},
       {"Error: the byte lane (--lane) is outside the range of 0 - 3 !"}},
      {{"--lanes=2", "--lane=-1"},
       {"Error: the byte lane (--lane) is outside the range of 0 - 1 !"}},
      // Without --lanes no lane can be picked, 0 no more than any other.
      {{"--lane=1"},
       {"Error: the byte lane (--lane) needs the number of byte lanes (--lanes) !",
        "        give --lanes=2 or --lanes=4 with it"}},
      {{"--lane=0"},
       {"Error: the byte lane (--lane) needs the number of byte lanes (--lanes) !",
        "        give --lanes=2 or --lanes=4 with it"}},
      {{"--lanes:2", "--lane=0"},
       {"Error: the byte lane (--lane) needs the number of byte lanes (--lanes) !",
        "        give --lanes=2 or --lanes=4 with it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome o = Validate(c.args);
    EXPECT_EQ(o.Errors, 1);
    EXPECT_EQ(o.Output, FailureOutput(c.lines));
  }
}

// The lane messages come after the others and add to their count.
TEST_F(LaneValidation, CountsWithTheOtherFaults) {
  // One fault in the EPROM type and one in the lanes: two errors, but three boxes, because the
  // missing lane brings its hint along.
  const Outcome o = Validate({"-E:9", "--lanes=2"});
  EXPECT_EQ(o.Errors, 2);
  EXPECT_EQ(o.Output,
            FailureOutput({"Fehler: der EPROM Type liegt außerhalb des Wertebereiches von "
                           "1 - 6 !",
                           "Error: the byte lane (--lane) is missing !",
                           "        are valid values 0 to 1"}));
}

}  // namespace
}  // namespace rompush

namespace rompush {
namespace {

// -C:P0,P1,... with --lanes=N: one existing port per lane, each named once,
// no --lane; the ports are checked as single ports are (case, blanks).
TEST_F(LaneValidation, PortListNeedsOnePortPerLane) {
  const std::string p0 = pty_.PortName();
  const std::string p1 = second_.PortName();
  // Drops the three-letter prefix and puts it back in lower case, so PTS1 becomes pts1.
  const std::string lower1 = "pts" + p1.substr(3);
  const Outcome good = ValidateWithPort(" " + p0 + ", " + lower1 + " ", {"--lanes=2"});
  EXPECT_EQ(good.Errors, 0) << good.Output;
  // The checked value is the normalized list: upper case, no blanks, joined by a bare comma, in
  // the order given.
  EXPECT_EQ(good.Ports, p0 + "," + p1);
  EXPECT_EQ(good.Lanes.Count, 2);
  // A list loads every lane, so no single lane is picked, and unlike with a single port its
  // absence is no fault.
  EXPECT_FALSE(good.Lanes.Lane);

  const std::string mismatch =
      "Error: the number of comports does not match the byte lanes (--lanes) !";
  const std::string twice = "Error: the comport " + p0 + " is given twice !";
  const std::string withLane =
      "Error: the byte lane (--lane) cannot be given with a list of comports !";
  const std::string withLaneHint =
      "        a list of comports loads every byte lane, one lane per comport";
  const std::string missing = "Error: the comport does not exist !";
  struct Case {
    std::string ports;
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  // Each entry breaks one rule only. The doubled list has four ports for four lanes, so it passes
  // the count and fails on the repetition; although both ports recur, only the first is named. A
  // trailing comma adds an empty second port: the count of two fits, and the empty name is what
  // does not exist.
  const std::vector<Case> cases = {
      {p0 + "," + p1, {}, {mismatch, "        2 comports for 1 byte lanes: one comport per lane"}},
      {p0 + "," + p1, {"--lanes=4"},
       {mismatch, "        2 comports for 4 byte lanes: one comport per lane"}},
      {p0 + "," + p1 + "," + p0 + "," + p1, {"--lanes=4"}, {twice}},
      {p0 + "," + p1, {"--lanes=2", "--lane=1"}, {withLane, withLaneHint}},
      {p0 + ",PTS99999", {"--lanes=2"}, {missing}},
      {p0 + ",", {"--lanes=2"}, {missing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ports + " " + testing::PrintToString(c.args));
    const Outcome o = ValidateWithPort(c.ports, c.args);
    EXPECT_EQ(o.Errors, 1);
    EXPECT_EQ(o.Output, FailureOutput(c.lines));
  }
  // A bad count is reported once; the list is not measured against it.
  const Outcome badCount = ValidateWithPort(p0 + "," + p1, {"--lanes=3", "--lane=0"});
  // Two ports against three lanes, and a lane given beside a list, would each be a fault of their
  // own; the invalid count stands in for both.
  EXPECT_EQ(badCount.Errors, 1);
}

}  // namespace
}  // namespace rompush
