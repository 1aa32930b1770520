// From the checked settings of the command line to what each lower part
// needs: the image source for the loaders, the settings of the sequences.
#pragma once

#include <cstdint>

#include "cli/params.h"
#include "emulator/sequence_settings.h"
#include "image/image_buffer.h"
#include "image/image_loaders.h"

namespace rompush {

SImageSource ImageSourceFrom(const SGeneralParams& generalParams);
SDownloadSettings DownloadSettingsFrom(const SGeneralParams& generalParams,
                                       std::uint32_t loadAddress);
SCommandSettings CommandSettingsFrom(const SGeneralParams& generalParams);

// Loads the checked image file with the loader of its format, as a download
// and a preview both do: 0, or the loader's failure result.
int LoadImageFrom(const SGeneralParams& generalParams, TByteDynArray& image, SLoadedImage& loaded);

}  // namespace rompush
