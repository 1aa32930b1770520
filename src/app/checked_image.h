// What a download and an image map both begin with: the command line checked
// and the image file loaded with the loader of its format.
#pragma once

#include "app/exit_status.h"
#include "cli/settings_validation.h"
#include "image/image_buffer.h"
#include "image/image_loaders.h"

namespace rompush {

struct CheckedImage {
  ValidatedSettings Checked;  // as validation derived them
  SparseImageBuffer Image;
  LoadedImage Loaded;
};

using SettingsCheck = ValidatedSettings (*)(const CommandLine& line);

// Checks the command line with check, then loads the image it names into
// checked. A success result (Code 0) when both succeeded; otherwise the
// result of the run: validation's error count, or the loader's result.
ModeResult CheckAndLoadImage(const CommandLine& line, SettingsCheck check, CheckedImage& checked);

}  // namespace rompush
