#include "app/checked_image.h"

#include <cstdint>

#include "app/run_settings.h"
#include "image/image_formats.h"

namespace rompush {

ModeResult CheckAndLoadImage(const CommandLine& line, SettingsCheck check, CheckedImage& checked) {
  const ValidatedSettings validated = check(line);
  if (validated.ErrorCount != 0) {
    return {ResultSource::Validation, static_cast<std::uint32_t>(validated.ErrorCount)};
  }
  checked.Settings = validated.Settings;
  checked.Lanes = validated.Lanes;
  const int result = ImageFormatForFile(checked.Settings.FileName)
                         .Load(ImageSourceFrom(checked.Settings), checked.Image, checked.Loaded);
  if (result != 0) {
    return {ResultSource::Loader, static_cast<std::uint32_t>(result)};
  }
  return {};
}

}  // namespace rompush
