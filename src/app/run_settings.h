// From the checked settings of the command line to what each lower part
// needs: the image source for the loaders, the settings of the sequences.
#pragma once

#include <cstdint>

#include "cli/params.h"
#include "emulator/sequence_settings.h"
#include "image/image_loaders.h"

namespace rompush {

ImageSource ImageSourceFrom(const GeneralParams& generalParams);
DownloadSettings DownloadSettingsFrom(const GeneralParams& generalParams,
                                      std::uint32_t loadAddress);
CommandSettings CommandSettingsFrom(const GeneralParams& generalParams);

}  // namespace rompush
