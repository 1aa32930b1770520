// What a download and an image map both begin with: the command line checked
// and the image file loaded with the loader of its format.
#pragma once

#include <string>

#include "app/exit_status.h"
#include "app/run_record.h"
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

// Checks the command line with check, then loads the image file it names
// into checked; what they said is told to shown as it is said (the console,
// or a library call's listener), and the record holds the image (file as given, then what was loaded and
// its CRC-16). A success result (Code 0) when both succeeded; otherwise the
// result of the run: validation's error count, the loader's result, or a
// stop request.
ModeResult CheckAndLoadImage(const CommandLine& line, const std::string& file, SettingsCheck check,
                             CheckedImage& checked, RunRecord& record, TranscriptListener& shown);

}  // namespace rompush
