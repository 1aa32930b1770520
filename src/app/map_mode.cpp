#include "app/map_mode.h"

#include "app/checked_image.h"
#include "app/image_map.h"
#include "cli/port_list.h"

namespace rompush {

ModeResult RunMapMode(const CommandLine& line) {
  CheckedImage checked;
  if (const ModeResult failed = CheckAndLoadImage(line, ValidateMapSettings, checked);
      failed.Code != 0) {
    return failed;
  }
  const std::string& portName = checked.Settings.PortName;
  const std::vector<std::string> ports =
      IsPortList(portName) ? SplitPortList(portName) : std::vector<std::string>{};
  if (!PrintImageMap(checked.Image, checked.Loaded, checked.Lanes, ports)) {
    return {ResultSource::Loader, 1};
  }
  return {};
}

}  // namespace rompush
