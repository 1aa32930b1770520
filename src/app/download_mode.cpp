#include "app/download_mode.h"

#include "app/run_settings.h"
#include "cli/settings_validation.h"
#include "emulator/download_sequence.h"
#include "image/image_buffer.h"
#include "image/image_formats.h"

namespace rompush {

ModeResult RunDownloadMode(SMainParams& mainParams, SGeneralParams& generalParams,
                           const SLongOptions& longOptions) {
  const int errors = ValidateDownloadSettings(generalParams, mainParams);
  if (errors != 0) {
    return {ResultSource::Validation, static_cast<std::uint32_t>(errors)};
  }
  TByteDynArray image;
  SLoadedImage loaded;
  const SImageFormat& format = ImageFormatFor(generalParams.FileName);
  if (const int result = format.Load(ImageSourceFrom(generalParams), image, loaded); result != 0) {
    return {ResultSource::Loader, static_cast<std::uint32_t>(result)};
  }
  generalParams.LoadAddress = loaded.LoadAddress;
  SDownloadSettings settings = DownloadSettingsFrom(generalParams, loaded.LoadAddress);
  settings.ShowProgress = !longOptions.NoProgress;
  const SDownloadOutcome outcome = RunDownloadSequence(settings, image);
  if (outcome.Aborted) {
    return {ResultSource::Abort, kDownloadAbortResult};
  }
  return {ResultSource::Sequence, outcome.Link};
}

}  // namespace rompush
