#include "app/download_mode.h"

#include <utility>

#include "app/lane_downloads.h"
#include "app/run_settings.h"
#include "cli/port_list.h"
#include "cli/settings_validation.h"
#include "console/console.h"
#include "emulator/download_sequence.h"
#include "image/byte_lanes.h"
#include "image/image_buffer.h"

namespace rompush {
namespace {

// Replaces the loaded image by one byte lane of it and says which lane it is,
// in a box of its own after the loader's.
bool SelectByteLane(int count, int lane, SparseImageBuffer& image, std::uint32_t& loadAddress) {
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
  const ValidatedSettings checked = ValidateDownloadSettings(line);
  if (checked.ErrorCount != 0) {
    return {ResultSource::Validation, static_cast<std::uint32_t>(checked.ErrorCount)};
  }
  const GeneralParams& generalParams = checked.Settings;
  const ByteLanes& lanes = checked.Lanes;
  SparseImageBuffer image;
  LoadedImage loaded;
  if (const int result = LoadImageFrom(generalParams, image, loaded); result != 0) {
    return {ResultSource::Loader, static_cast<std::uint32_t>(result)};
  }
  DownloadSettings settings = DownloadSettingsFrom(generalParams, loaded.LoadAddress);
  settings.ShowProgress = !line.Long.NoProgress;
  if (IsPortList(generalParams.PortName)) {
    return RunLaneDownloads(settings, image, loaded.LoadAddress,
                            SplitPortList(generalParams.PortName));
  }
  if (lanes.Count > 1 &&
      !SelectByteLane(lanes.Count, lanes.Lane.value_or(0), image, loaded.LoadAddress)) {
    return {ResultSource::Loader, 1};
  }
  settings.LoadAddress = loaded.LoadAddress;
  return ResultOf(RunDownloadSequence(settings, image));
}

}  // namespace rompush
