#include "app/checked_image.h"

#include <cstdint>
#include <optional>

#include "app/console_renderer.h"
#include "app/run_settings.h"
#include "emulator/image_crc.h"
#include "image/image_formats.h"

namespace rompush {

ModeResult CheckAndLoadImage(const CommandLine& line, const std::string& file, SettingsCheck check,
                             CheckedImage& checked, RunRecord& record) {
  if (!file.empty()) {
    record.Image = ImageRecord{};
    record.Image->File = file;
  }
  checked.Checked = check(line);
  RenderTranscript(checked.Checked.Said);
  record.KeepDiagnostics(checked.Checked.Said);
  if (checked.Checked.ErrorCount != 0) {
    return ValidationFailed(record, checked.Checked.Said, checked.Checked.ErrorCount);
  }
  const GeneralParams& settings = checked.Checked.Settings;
  const ImageFormat& format = ImageFormatForFile(settings.FileName);
  ConsoleRenderer console;
  Transcript said(&console);
  const ImageError error = format.Load(ImageSourceFrom(settings), checked.Image, checked.Loaded, said);
  record.KeepDiagnostics(said);
  if (!record.Image) {
    record.Image = ImageRecord{};
    record.Image->File = settings.FileName;
  }
  ImageRecord& image = *record.Image;
  if (error != kNoError) {
    image.Error = error;
    if (error == kLoadStopped) {
      return ResultOf(COMPORT_INTERRUPTED);  // Ctrl-C during the load ends the run as in a transfer
    }
    return {ResultSource::Loader, 1};
  }
  image.Format = std::string(format.Name);
  image.LoadAddress = checked.Loaded.LoadAddress;
  image.Size = checked.Image.Length();
  image.Runs = static_cast<std::int64_t>(checked.Loaded.Runs.size());
  image.Crc16 = ImageCrc16(checked.Image);
  if (!image.Crc16) {
    return ResultOf(COMPORT_INTERRUPTED);  // stopped while the CRC was taken
  }
  return {};
}

}  // namespace rompush
