// Which lane's result is the run's, and where a stop left the emulator.
#include "app/run_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "emulator/failure_text.h"

namespace rompush {
namespace {

// A record of lanes that ended so (none: never started).
RunRecord Lanes(const std::vector<std::optional<SequenceEnd>>& ends) {
  RunRecord record;
  for (const std::optional<SequenceEnd>& end : ends) {
    LaneRecord& lane = record.Lanes.emplace_back();
    // Numbered after the append, so the first lane is 0 and the number equals the position in the
    // list.
    lane.Lane = static_cast<int>(record.Lanes.size()) - 1;
    // An empty end leaves the lane's state and outcome at their defaults, which is how a lane that
    // never started looks.
    if (end) {
      lane.State = LaneState::Ran;
      lane.Outcome.End = *end;
    }
  }
  return record;
}

// Position decides among lanes that failed or aborted, so Complete, Aborted, Failed gives 1. An
// interrupted lane wins even over an earlier failure: Failed, Interrupted gives 1, not 0. When no
// lane ever started, the answer is lane 0 rather than none.
TEST(FailedLane, TheFirstThatFailedNeverAHeldOneAndAStopAboveAll) {
  using E = SequenceEnd;
  struct Case {
    const char* Name;
    std::vector<std::optional<SequenceEnd>> Ends;
    int Failed;  // -1: none
  } const cases[] = {
      {"all complete", {E::Complete, E::Complete}, -1},
      {"one port failed", {E::Failed}, 0},
      {"lane 1 failed, lane 0 held", {E::Held, E::Failed}, 1},
      {"lane 0 failed, lane 1 held", {E::Failed, E::Held}, 0},
      {"two failed: the first", {E::Complete, E::Aborted, E::Failed}, 1},
      {"a stop ends the run as a stop", {E::Failed, E::Interrupted}, 1},
      {"never started", {std::nullopt, std::nullopt}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const RunRecord record = Lanes(c.Ends);
    const LaneRecord* failed = FailedLane(record);
    // A null result stands for a run without a failed lane and is mapped to -1, which no lane can
    // have.
    EXPECT_EQ(failed != nullptr ? failed->Lane : -1, c.Failed);
  }
}

// The step alone does not settle the wording: within Transfer, the confirmed count separates
// nothing confirmed (0), part of the image (1801) and all of it (8192).
TEST(InterruptedWhere, SaysWhatTheEmulatorHolds) {
  SequenceOutcome outcome;
  outcome.End = SequenceEnd::Interrupted;
  // 8192 is 0x2000, the number in the size command of the cases below. With 1801 bytes confirmed
  // the next is byte 1802, at offset 1801 = 0x709.
  outcome.BytesTotal = 8192;
  struct Case {
    SequenceStep Step;
    std::int64_t Confirmed;
    const char* Where;
    const char* Said;
  } const cases[] = {
      {SequenceStep::None, 0, "", ""},
      {SequenceStep::Open, 0, "opening the port", "stopped while opening the port: nothing was sent"},
      {SequenceStep::Configure, 0, "the EPROM type command E6",
       "stopped at the EPROM type command E6: no data of the image were sent and its emulation "
       "was not started"},
      {SequenceStep::Transfer, 0, "the size command S00002000",
       "stopped at the size command S00002000: no data of the image were confirmed and its "
       "emulation was not started"},
      {SequenceStep::Transfer, 1801, "data byte 1802 of 8192 at 0x00000709",
       "stopped at data byte 1802 of 8192 at 0x00000709: the emulator holds part of the image "
       "(1801 of 8192 bytes confirmed) and its emulation was not started"},
      {SequenceStep::Transfer, 8192, "the CRC command &1C7A",
       "stopped at the CRC command &1C7A: the emulator holds the image without its CRC; its "
       "emulation was not started"},
  };
  for (const Case& c : cases) {
    // One outcome serves all cases, so each pass must set all three fields or the previous case's
    // values would remain.
    outcome.Step = c.Step;
    outcome.BytesConfirmed = c.Confirmed;
    outcome.Where = c.Where;
    EXPECT_EQ(InterruptedWhere(outcome), c.Said);
  }
}

}  // namespace
}  // namespace rompush
