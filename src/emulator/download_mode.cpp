/*
 * Validates the settings, loads the image file and runs the download, ending at the first stage
 * that fails. The source in the result tells which stage its value came from.
 */
#include "emulator/download_mode.h"

#include "cli/settings_validation.h"
#include "cli/text_utils.h"
#include "emulator/download_sequence.h"
#include "image/image_buffer.h"
#include "image/image_loaders.h"

namespace rompush {

ModeResult RunDownloadMode(SMainParams& mainParams, SGeneralParams& generalParams) {
  TByteDynArray image;
  const int errors = ValidateDownloadSettings(generalParams, mainParams);
  if (errors != 0) {
    return {ResultSource::Validation, static_cast<std::uint32_t>(errors)};
  }
  // Whatever passes validation with an extension other than .bin is read as Intel HEX.
  const int loaded = FileExtensionLower(generalParams.FileName) == ".bin"
                         ? LoadBinaryFile(generalParams, image)
                         : LoadIntelHexFile(generalParams, image);
  if (loaded != 0) {
    return {ResultSource::Loader, static_cast<std::uint32_t>(loaded)};
  }
  return {ResultSource::Sequence, RunDownloadSequence(generalParams, image)};
}

}  // namespace rompush
