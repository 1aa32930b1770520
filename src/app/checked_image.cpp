#include "app/checked_image.h"

#include <cstdint>

#include "app/run_settings.h"
#include "image/image_formats.h"

namespace rompush {

ModeResult CheckAndLoadImage(const CommandLine& line, SettingsCheck check, CheckedImage& checked) {
  checked.Checked = check(line);
  if (checked.Checked.ErrorCount != 0) {
    return {ResultSource::Validation, static_cast<std::uint32_t>(checked.Checked.ErrorCount)};
  }
  const GeneralParams& settings = checked.Checked.Settings;
  const int result = ImageFormatForFile(settings.FileName)
                         .Load(ImageSourceFrom(settings), checked.Image, checked.Loaded);
  if (result != 0) {
    return {ResultSource::Loader, static_cast<std::uint32_t>(result)};
  }
  return {};
}

}  // namespace rompush
