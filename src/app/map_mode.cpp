/*
 * Runs the shared check and load first and prints the map only from what they filled in; whichever
 * step fails first decides the result.
 */
#include "app/map_mode.h"

#include "app/checked_image.h"
#include "app/image_map.h"

namespace rompush {

ModeResult RunMapMode(const CommandLine& line) {
  CheckedImage checked;
  if (const ModeResult failed = CheckAndLoadImage(line, ValidateMapSettings, checked);
      failed.Code != 0) {
    return failed;
  }
  if (!PrintImageMap(checked.Image, checked.Loaded, checked.Checked.Lanes, checked.Checked.Ports)) {
    return {ResultSource::Loader, 1};
  }
  return {};
}

}  // namespace rompush
