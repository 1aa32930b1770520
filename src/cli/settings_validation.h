// Checks the option texts, converts them into settings and reports each fault
// as it is found. Both operations return the number of failed checks.
#pragma once

#include "cli/lane_check.h"
#include "cli/long_options.h"
#include "cli/params.h"

namespace rompush {

int ValidateCommandSettings(GeneralParams& generalParams, MainParams& mainParams);
int ValidateDownloadSettings(GeneralParams& generalParams, MainParams& mainParams);
// The same, and the byte lanes of the long options.
int ValidateDownloadSettings(GeneralParams& generalParams, MainParams& mainParams,
                             const LongOptions& longOptions, LaneSettings& lanes);
// The image file, for a raw binary file its start address (-O), and the byte
// lanes (--lane is optional here): what an image preview needs of the
// download checks, with the same messages.
int ValidateMapSettings(GeneralParams& generalParams, MainParams& mainParams,
                        const LongOptions& longOptions, LaneSettings& lanes);

}  // namespace rompush
