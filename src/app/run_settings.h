// From the checked settings of the command line to what each lower part
// needs: the image source for the loaders, the settings of the sequences.
#pragma once

#include <cstdint>

#include "cli/params.h"
#include "cli/settings_validation.h"
#include "emulator/sequence_settings.h"
#include "image/image_loaders.h"

namespace rompush {

ImageSource ImageSourceFrom(const GeneralParams& generalParams);
// The port is the first (or only) one of the checked ports; a port list
// gives each lane its own (lane_downloads.h).
DownloadSettings DownloadSettingsFrom(const ValidatedSettings& checked, std::uint32_t loadAddress);
CommandSettings CommandSettingsFrom(const ValidatedSettings& checked);

}  // namespace rompush
