// Download mode: validation, loading the image, the download sequence.
#pragma once

#include "app/exit_status.h"
#include "cli/long_options.h"
#include "cli/params.h"

namespace rompush {

ModeResult RunDownloadMode(SMainParams& mainParams, SGeneralParams& generalParams,
                           const SLongOptions& longOptions);

}  // namespace rompush
