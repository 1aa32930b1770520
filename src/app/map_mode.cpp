#include "app/map_mode.h"

#include "app/image_map.h"
#include "app/run_settings.h"
#include "cli/settings_validation.h"
#include "image/image_buffer.h"
#include "image/image_formats.h"

namespace rompush {

ModeResult RunMapMode(const std::string& fileName, SMainParams& mainParams,
                      SGeneralParams& generalParams) {
  mainParams.FileName = fileName;
  const int errors = ValidateMapSettings(generalParams, mainParams);
  if (errors != 0) {
    return {ResultSource::Validation, static_cast<std::uint32_t>(errors)};
  }
  TByteDynArray image;
  SLoadedImage loaded;
  const SImageFormat& format = ImageFormatForFile(generalParams.FileName);
  if (const int result = format.Load(ImageSourceFrom(generalParams), image, loaded); result != 0) {
    return {ResultSource::Loader, static_cast<std::uint32_t>(result)};
  }
  PrintImageMap(image, loaded);
  return {};
}

}  // namespace rompush
