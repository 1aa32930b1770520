#include "app/checked_image.h"

#include <cstdint>
#include <optional>

#include "app/run_settings.h"
#include "emulator/image_crc.h"
#include "image/image_formats.h"

namespace rompush {

ModeResult CheckAndLoadImage(const CommandLine& line, const std::string& file, SettingsCheck check,
                             CheckedImage& checked, RunRecord& record, TranscriptListener& shown) {
  if (!file.empty()) {
    record.Image = ImageRecord{};
    record.Image->File = file;
  }
  checked.Checked = check(line);
  for (const TranscriptLine& said : checked.Checked.Said.Lines()) {
    shown.Heard(said);
  }
  record.KeepDiagnostics(checked.Checked.Said);
  if (checked.Checked.ErrorCount != 0) {
    return ValidationFailed(record, checked.Checked.Said, checked.Checked.ErrorCount, shown);
  }
  const GeneralParams& settings = checked.Checked.Settings;
  const ImageFormat& format = ImageFormatForFile(settings.FileName);
  Transcript said(&shown);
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
  image.Runs = checked.Loaded.Runs;
  image.Crc16 = ImageCrc16(checked.Image);
  if (!image.Crc16) {
    return ResultOf(COMPORT_INTERRUPTED);  // stopped while the CRC was taken
  }
  return {};
}

}  // namespace rompush
