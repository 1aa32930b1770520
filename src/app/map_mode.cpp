#include "app/map_mode.h"

#include "app/checked_image.h"
#include "app/console_renderer.h"
#include "app/image_map.h"
#include "app/image_map_svg.h"
#include "base/file_open.h"
#include "base/stop_request.h"
#include "console/console.h"
#include "link/system_error_text.h"

namespace rompush {
namespace {

// --map-svg FILE: the picture beside the text map; a file that cannot be
// written fails the run (the user asked for it), with the system's words.
bool WritePicture(const std::string& file, const CheckedImage& checked, RunRecord& record) {
  const GeneralParams& settings = checked.Checked.Settings;
  const int type = settings.EpromTypePresent != 0 ? settings.EpromType : 0;
  const std::string svg =
      ImageMapSvg(checked.Loaded, static_cast<std::uint64_t>(checked.Image.Length()),
                  checked.Checked.Lanes, type);
  if (const std::uint32_t error = ReplaceFileContents(file, svg); error != 0) {
    std::string line = "cannot write the picture " + file + ": " +
                       (error == kRefusedTerminal ? "it is a terminal or a serial port; give a file"
                                                  : SystemErrorText(error));
    PrintDiagnostic(line);
    record.Diagnostics.push_back(std::move(line));
    return false;
  }
  return true;
}

}  // namespace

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
  if (!line.Long.MapSvg.empty() && !WritePicture(line.Long.MapSvg, checked, record)) {
    return {ResultSource::Loader, 1};
  }
  return {};
}

}  // namespace rompush
