// Download mode: validation, loading the image, the download sequence.
#pragma once

#include "app/exit_status.h"
#include "cli/option_table.h"

namespace rompush {

ModeResult RunDownloadMode(const CommandLine& line);

}  // namespace rompush
