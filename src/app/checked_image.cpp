/*
 * Runs the caller's check, then loads the image the checked settings name, stopping at the first
 * step that fails. What each step produced stays in the caller's CheckedImage.
 */
#include "app/checked_image.h"

#include <cstdint>

#include "app/run_report.h"
#include "app/run_settings.h"
#include "image/image_formats.h"

namespace rompush {

ModeResult CheckAndLoadImage(const CommandLine& line, SettingsCheck check, CheckedImage& checked) {
  // Comes before the check, so a run that validation turns down has still reported its file name.
  if (!line.Texts.FileName.empty()) {
    ReportImageFile(line.Texts.FileName);
  }
  checked.Checked = check(line);
  if (checked.Checked.ErrorCount != 0) {
    return {ResultSource::Validation, static_cast<std::uint32_t>(checked.Checked.ErrorCount)};
  }
  const GeneralParams& settings = checked.Checked.Settings;
  const ImageFormat& format = ImageFormatForFile(settings.FileName);
  const int result = format.Load(ImageSourceFrom(settings), checked.Image, checked.Loaded);
  if (result != 0) {
    return {ResultSource::Loader, static_cast<std::uint32_t>(result)};
  }
  ReportLoadedImage(format.Name, checked.Loaded, checked.Image);
  return {};
}

}  // namespace rompush
