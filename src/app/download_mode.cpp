#include "app/download_mode.h"

#include <utility>

#include "app/checked_image.h"
#include "app/console_renderer.h"
#include "app/lane_downloads.h"
#include "app/run_settings.h"
#include "emulator/download_sequence.h"
#include "emulator/failure_text.h"
#include "image/byte_lanes.h"
#include "image/image_buffer.h"

namespace rompush {
namespace {

// Replaces the loaded image by one byte lane of it and says which lane it is,
// in a box of its own after the loader's.
bool SelectByteLane(int count, int lane, SparseImageBuffer& image, std::uint32_t& loadAddress,
                    Transcript& said) {
  SparseImageBuffer laneImage;
  std::uint32_t laneAddress = 0;
  if (!ExtractByteLane(image, loadAddress, count, lane, laneImage, laneAddress)) {
    SayLaneNotHeld(said);
    said.Star();
    return false;
  }
  image = std::move(laneImage);
  loadAddress = laneAddress;
  said.Boxed(ByteLaneLine(count, lane));
  said.Star();
  return true;
}

}  // namespace

ModeResult RunDownloadMode(const CommandLine& line, RunRecord& record) {
  CheckedImage checked;
  if (const ModeResult failed =
          CheckAndLoadImage(line, line.Texts.FileName, ValidateDownloadSettings, checked, record);
      failed.Code != 0) {
    return failed;
  }
  std::uint32_t& loadAddress = checked.Loaded.LoadAddress;
  DownloadSettings settings = DownloadSettingsFrom(checked.Checked, loadAddress);
  settings.ShowProgress = !line.Long.NoProgress;
  if (checked.Checked.Ports.size() > 1) {
    return RunLaneDownloads(settings, checked.Image, loadAddress, checked.Checked.Ports, record);
  }
  ConsoleRenderer console;
  LaneRecord& lane = record.Lanes.emplace_back();
  lane.Port = settings.Port.Text;
  lane.Said.SetListener(&console);
  const ByteLanes& lanes = checked.Checked.Lanes;
  if (lanes.Count > 1) {
    lane.Lane = lanes.Lane.value_or(0);
    if (!SelectByteLane(lanes.Count, lane.Lane, checked.Image, loadAddress, lane.Said)) {
      lane.Said.SetListener(nullptr);
      lane.Result = {ResultSource::Loader, 1};
      return lane.Result;
    }
  }
  settings.LoadAddress = loadAddress;
  const LaneClock clock;
  const SequenceOutcome outcome = RunDownloadSequence(settings, checked.Image, lane.Said);
  FinishLane(lane, outcome, clock.Seconds());
  if (!outcome.Succeeded() && outcome.End != SequenceEnd::Interrupted) {
    lane.Said.Diagnostic(settings.Port.Text + " failed: " +
                         FailureText(outcome, FailureAdvice(outcome.Link, settings.Port.IsNetwork())));
  }
  lane.Said.SetListener(nullptr);
  return lane.Result;
}

}  // namespace rompush
