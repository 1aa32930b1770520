/*
 * Runs one download or one command over a given link and adds its lane to the record. Both ways
 * attach the listener to the lane's transcript, time the sequence, let FinishLane store the
 * outcome, add a failure line where one is due and return the lane's result. A download may first
 * cut a single byte lane out of the image.
 */
#include "app/single_lane.h"

#include <optional>
#include <string_view>

#include "app/lane_downloads.h"
#include "emulator/command_sequence.h"
#include "emulator/download_sequence.h"
#include "emulator/failure_text.h"
#include "image/byte_lanes.h"

namespace rompush {
namespace {

// The listener hears the lane for as long as it runs.
class ListenedLane {
 public:
  // lane_ refers into record.Lanes, so no other lane may be added to the record while this object
  // lives: the vector could move its elements.
  ListenedLane(RunRecord& record, const PortSpec& port, TranscriptListener& listener)
      : lane_(record.Lanes.emplace_back()) {
    lane_.Port = port.Text;
    lane_.Said.SetListener(&listener);
  }
  // The transcript stays in the record after the call, so it must not keep a pointer to a listener
  // that may be gone by then.
  ~ListenedLane() { lane_.Said.SetListener(nullptr); }
  ListenedLane(const ListenedLane&) = delete;
  ListenedLane& operator=(const ListenedLane&) = delete;

  LaneRecord& operator*() { return lane_; }
  LaneRecord* operator->() { return &lane_; }

 private:
  LaneRecord& lane_;
};

}  // namespace

ModeResult RunOneLane(EmulatorLink& link, DownloadSettings settings,
                      const SparseImageBuffer& image, const ByteLanes& lanes, RunRecord& record,
                      TranscriptListener& listener) {
  ListenedLane lane(record, settings.Port, listener);
  const SparseImageBuffer* sent = &image;
  // Declared out here because sent may point to it until the sequence has ended.
  SparseImageBuffer laneImage;
  if (lanes.Count > 1) {
    lane->Lane = lanes.Lane.value_or(0);
    std::uint32_t laneAddress = 0;
    // An image that cannot give this lane ends the call before the link is used, with a loader
    // result and no time measured.
    if (!ExtractByteLane(image, settings.LoadAddress, lanes.Count, lane->Lane, laneImage,
                         laneAddress)) {
      SayLaneNotHeld(lane->Said);
      lane->Said.Star();
      lane->Result = {ResultSource::Loader, 1};
      return lane->Result;
    }
    lane->Said.Boxed(ByteLaneLine(lanes.Count, lane->Lane));
    lane->Said.Star();
    // settings is this function's own copy, so the caller's load address and CRC stay as they
    // were.
    settings.LoadAddress = laneAddress;
    settings.ImageCrc16.reset();  // the lane's CRC is its own
    sent = &laneImage;
  }
  const LaneClock clock;
  const SequenceOutcome outcome = RunDownloadSequence(link, settings, *sent, lane->Said);
  FinishLane(*lane, outcome, clock.Seconds());
  if (!outcome.Succeeded() && outcome.End != SequenceEnd::Interrupted) {
    lane->Said.Diagnostic(
        settings.Port.Text + " failed: " +
        FailureText(outcome, FailureAdvice(outcome.Link, settings.Port)));
  }
  return lane->Result;
}

ModeResult RunCommandLane(EmulatorLink& link, const CommandSettings& settings, RunRecord& record,
                          TranscriptListener& listener) {
  ListenedLane lane(record, settings.Port, listener);
  const LaneClock clock;
  const SequenceOutcome outcome = RunCommandSequence(link, settings, lane->Said);
  FinishLane(*lane, outcome, clock.Seconds());
  // As with a download, an interrupted command gets no failure line.
  if (outcome.End == SequenceEnd::Failed) {
    // A failed pulse: the back end has said why the line cannot be switched.
    const std::string_view advice = outcome.Step == SequenceStep::ResetPulse
                                        ? std::string_view{}
                                        : FailureAdvice(outcome.Link, settings.Port);
    lane->Said.Diagnostic(settings.Port.Text + " failed: " + FailureText(outcome, advice));
  }
  return lane->Result;
}

}  // namespace rompush
