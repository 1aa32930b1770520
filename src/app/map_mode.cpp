#include "app/map_mode.h"

#include "app/image_map.h"
#include "app/run_settings.h"
#include "cli/port_list.h"
#include "cli/settings_validation.h"
#include "image/image_buffer.h"

namespace rompush {

ModeResult RunMapMode(const CommandLine& line) {
  const ValidatedSettings checked = ValidateMapSettings(line);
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
  const std::vector<std::string> ports =
      IsPortList(generalParams.PortName) ? SplitPortList(generalParams.PortName)
                                         : std::vector<std::string>{};
  if (!PrintImageMap(image, loaded, lanes, ports)) {
    return {ResultSource::Loader, 1};
  }
  return {};
}

}  // namespace rompush
