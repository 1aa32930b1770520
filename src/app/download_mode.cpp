#include "app/download_mode.h"

#include "app/checked_image.h"
#include "app/console_renderer.h"
#include "app/run_settings.h"
#include "app/session.h"
#include "app/trace_file.h"

namespace rompush {

ModeResult RunDownloadMode(const CommandLine& line, RunRecord& record) {
  ConsoleRenderer console;
  CheckedImage checked;
  if (const ModeResult failed =
          CheckAndLoadImage(line, line.Texts.FileName, ValidateDownloadSettings, checked, record,
                            console);
      failed.Code != 0) {
    return failed;
  }
  const std::uint32_t loadAddress = checked.Loaded.LoadAddress;
  DownloadSettings settings = DownloadSettingsFrom(checked.Checked, loadAddress);
  settings.ImageCrc16 = record.Image->Crc16;  // taken once, at loading
  // A trace on stderr takes the place of the progress line there.
  settings.ShowProgress = !line.Long.NoProgress && line.Long.Trace != "-";
  RunTrace trace(line.Long.Trace, record);
  settings.Trace = trace.Get();
  // The run is one session; each sequence opens and closes its port.
  Session session(checked.Checked.Ports, checked.Checked.Line, /*holdPorts=*/false);
  return session.Download(settings, checked.Image, checked.Checked.Lanes, record, console);
}

}  // namespace rompush
