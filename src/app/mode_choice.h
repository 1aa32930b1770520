// Which mode a run takes once the options are scanned.
#pragma once

#include "cli/params.h"

namespace rompush {

enum class RunMode { Download, Command };

// A file name always selects download mode. Without one, -C together with at
// least one of -Z, -X and -I selects command mode; every other combination
// goes to download mode, whose validation reports the missing file.
RunMode SelectMode(const GeneralParams& generalParams);

}  // namespace rompush
