// Download mode: validation, loading the image, the download sequence.
#pragma once

#include "app/exit_status.h"
#include "cli/long_options.h"
#include "cli/params.h"

namespace rompush {

ModeResult RunDownloadMode(MainParams& mainParams, GeneralParams& generalParams,
                           const LongOptions& longOptions);

}  // namespace rompush
