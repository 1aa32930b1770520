/*
 * Checks --lanes and --lane against each other and against the number of ports, and leaves the
 * checked values in lanes. CheckByteLanes settles the count first, because the later tests and the
 * ranges in their messages depend on it. More than one port then goes to CheckPortList; a single
 * port goes on to the tests of --lane. Faults are only added to the report, so the caller has to
 * look there for the outcome.
 */
#include "cli/lane_check.h"

#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "cli/numeric_conversion.h"
#include "cli/option_table.h"

namespace rompush {
namespace {

// A port list downloads every lane at once, each to its own port.
void CheckPortList(const LongOptions& options, int portCount, int laneCount,
                   ValidationReport& report) {
  // This test and the next are independent, so one call can report both: two ports with --lanes=4
  // --lane=1 give two faults. The lane text is never converted here.
  if (options.Lane) {
    report.Fail("--lane=" + *options.Lane +
                    ": a list of ports loads every byte lane, one per port; --lane does not go with it",
                {"Error: the byte lane (--lane) cannot be given with a list of comports !",
                 "        a list of comports loads every byte lane, one lane per comport"});
  }
  // Without --lanes the count is 1, so a list of two ports fails here too.
  if (portCount != laneCount) {
    const std::string counts = "        " + std::to_string(portCount) + " comports for " +
                               std::to_string(laneCount) + " byte lanes: one comport per lane";
    report.Fail("-C: " + std::to_string(portCount) + " ports for " + std::to_string(laneCount) +
                    " byte lanes (--lanes=" + std::to_string(laneCount) +
                    "): give one port per lane",
                {"Error: the number of comports does not match the byte lanes (--lanes) !",
                 counts});
  }
}

}  // namespace

void CheckByteLanes(const LongOptions& options, int portCount, bool laneRequired, ByteLanes& lanes,
                    ValidationReport& report) {
  // Cleared first, so that no early return leaves values from before the call.
  lanes = {};
  if (options.Lanes) {
    const std::optional<std::int32_t> count = ConvertToInt32(TrimmedView(*options.Lanes));
    // The lookup result is used untested: the option table must keep its "lanes" row. That row
    // supplies both the test and the range in the message, so 3 converts but is refused as not
    // being "1, 2 or 4".
    const OptionRow& row = *FindLongOption("lanes");
    if (count && row.Allowed.Contains(*count)) {
      lanes.Count = *count;
    } else {
      report.Fail("--lanes=" + *options.Lanes + ": the number of byte lanes must be " +
                      RangeText(row),
                  {"Error: the number of byte lanes (--lanes) is invalid !",
                   "        are valid values 1, 2 and 4"});
      return;  // the lane cannot be checked against an unknown count
    }
  }
  if (portCount > 1) {
    CheckPortList(options, portCount, lanes.Count, report);
    return;
  }
  const std::string range = "        are valid values 0 to " + std::to_string(lanes.Count - 1);
  if (!options.Lane) {
    if (lanes.Count > 1 && laneRequired) {
      report.Fail("--lanes=" + std::to_string(lanes.Count) +
                      " needs the lane to load: --lane=K, K from 0 to " +
                      std::to_string(lanes.Count - 1) + " (or one port per lane in -C)",
                  {"Error: the byte lane (--lane) is missing !", range});
    }
    return;
  }
  if (!options.Lanes) {
    // Without the number of lanes no lane can be picked: every byte would go
    // to the port, whatever lane was meant (--lane=0 alone, or --lanes:2 typed
    // for --lanes=2).
    report.Fail("--lane=" + *options.Lane +
                    ": a byte lane needs the number of lanes: give --lanes=2 or --lanes=4 with it",
                {"Error: the byte lane (--lane) needs the number of byte lanes (--lanes) !",
                 "        give --lanes=2 or --lanes=4 with it"});
    return;
  }
  const std::optional<std::int32_t> lane = ConvertToInt32(TrimmedView(*options.Lane));
  const std::string must = "--lane=" + *options.Lane + ": the byte lane must be 0 to " +
                           std::to_string(lanes.Count - 1);
  // With --lanes=4, "two" fails to convert, while 4 converts and is out of range. $FFFFFFFF
  // converts to -1, which is why the lower bound is tested as well.
  if (!lane) {
    report.Fail(must, {"Error: the byte lane (--lane) cannot be converted to a numeric value !", range});
  } else if (*lane < 0 || *lane >= lanes.Count) {
    report.Fail(must, {"Error: the byte lane (--lane) is outside the range of 0 - " +
                 std::to_string(lanes.Count - 1) + " !"});
  } else {
    lanes.Lane = *lane;
  }
}

}  // namespace rompush
