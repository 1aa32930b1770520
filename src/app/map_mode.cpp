#include "app/map_mode.h"

#include "app/image_map.h"
#include "app/run_settings.h"
#include "cli/settings_validation.h"
#include "image/image_buffer.h"

namespace rompush {

ModeResult RunMapMode(const LongOptions& longOptions, MainParams& mainParams,
                      GeneralParams& generalParams) {
  mainParams.FileName = longOptions.MapFile;
  LaneSettings lanes;
  const int errors = ValidateMapSettings(generalParams, mainParams, longOptions, lanes);
  if (errors != 0) {
    return {ResultSource::Validation, static_cast<std::uint32_t>(errors)};
  }
  SparseImageBuffer image;
  LoadedImage loaded;
  if (const int result = LoadImageFrom(generalParams, image, loaded); result != 0) {
    return {ResultSource::Loader, static_cast<std::uint32_t>(result)};
  }
  const MapLanes shown{lanes.Count, longOptions.Lane ? lanes.Lane : -1};
  if (!PrintImageMap(image, loaded, shown)) {
    return {ResultSource::Loader, 1};
  }
  return {};
}

}  // namespace rompush
