/*
 * Turns a command line into a download: the image is checked and loaded, cut down to one byte lane
 * if the settings ask for it, and sent. With more than one port, RunLaneDownloads gets the whole
 * image instead, before any lane is cut here. The single-port path records its result, the bytes
 * confirmed and the last line the tap saw.
 */
#include "app/download_mode.h"

#include <utility>

#include "app/checked_image.h"
#include "app/lane_downloads.h"
#include "app/run_report.h"
#include "app/run_settings.h"
#include "console/console.h"
#include "console/output_sink.h"
#include "emulator/download_sequence.h"
#include "emulator/failure_text.h"
#include "image/byte_lanes.h"
#include "image/image_buffer.h"

namespace rompush {
namespace {

// Replaces the loaded image by one byte lane of it and says which lane it is,
// in a box of its own after the loader's.
bool SelectByteLane(int count, int lane, SparseImageBuffer& image, std::uint32_t& loadAddress) {
  // The lane is extracted into objects of its own, so a failed extraction leaves the caller's
  // image and address unassigned here.
  SparseImageBuffer laneImage;
  std::uint32_t laneAddress = 0;
  if (!ExtractByteLane(image, loadAddress, count, lane, laneImage, laneAddress)) {
    PrintBoxedLine("Error: the byte lane could not be held in memory !");
    PrintStarLine();
    return false;
  }
  image = std::move(laneImage);
  loadAddress = laneAddress;
  PrintBoxedLine(ByteLaneLine(count, lane));
  PrintStarLine();
  return true;
}

}  // namespace

ModeResult RunDownloadMode(const CommandLine& line) {
  CheckedImage checked;
  if (const ModeResult failed = CheckAndLoadImage(line, ValidateDownloadSettings, checked);
      failed.Code != 0) {
    return failed;
  }
  // A reference, so the address that SelectByteLane writes lands in checked.Loaded and is seen
  // below.
  std::uint32_t& loadAddress = checked.Loaded.LoadAddress;
  DownloadSettings settings = DownloadSettingsFrom(checked.Checked, loadAddress);
  settings.ShowProgress = !line.Long.NoProgress;
  if (checked.Checked.Ports.size() > 1) {
    return RunLaneDownloads(settings, checked.Image, loadAddress, checked.Checked.Ports);
  }
  const ByteLanes& lanes = checked.Checked.Lanes;
  // A lane that was not given counts as lane 0; with a Count of 1 the image stays whole.
  if (lanes.Count > 1 &&
      !SelectByteLane(lanes.Count, lanes.Lane.value_or(0), checked.Image, loadAddress)) {
    return {ResultSource::Loader, 1};
  }
  // The settings were made with the address of the whole image; cutting a lane may have changed it
  // since.
  settings.LoadAddress = loadAddress;
  LaneRecorder recorded(0, settings.Port.Text);
  BoxedLineTap tap(CurrentOutput());
  DownloadOutcome outcome;
  {
    const ScopedOutputSink tapped(tap);
    outcome = RunDownloadSequence(settings, checked.Image);
  }
  if (!outcome.Succeeded() && outcome.Link != COMPORT_INTERRUPTED) {
    PrintDiagnostic(settings.Port.Text + " failed: " +
                    FailureText(outcome, FailureAdvice(outcome.Link, settings.Port.IsNetwork())));
  }
  const ModeResult result = ResultOf(outcome);
  recorded.Finish(result, outcome.BytesConfirmed, tap.LastLine());
  return result;
}

}  // namespace rompush
