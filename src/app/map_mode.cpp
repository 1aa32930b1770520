#include "app/map_mode.h"

#include "app/checked_image.h"
#include "app/console_renderer.h"
#include "app/image_map.h"
#include "base/stop_request.h"

namespace rompush {

ModeResult RunMapMode(const CommandLine& line, RunRecord& record) {
  ConsoleRenderer console;
  CheckedImage checked;
  if (const ModeResult failed =
          CheckAndLoadImage(line, line.Long.MapFile, ValidateMapSettings, checked, record,
                            console);
      failed.Code != 0) {
    return failed;
  }
  Transcript said(&console);
  if (!SayImageMap(said, checked.Image, checked.Loaded, checked.Checked.Lanes,
                   checked.Checked.Ports, record.Image->Crc16)) {
    return {ResultSource::Loader, 1};
  }
  if (StopRequested() != 0) {
    return ResultOf(COMPORT_INTERRUPTED);  // a lane's CRC was cut short
  }
  return {};
}

}  // namespace rompush
