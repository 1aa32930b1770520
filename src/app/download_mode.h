// Download mode: the image checked and loaded, then the download sequence
// over one port, or every byte lane at once over a port each.
#pragma once

#include "app/exit_status.h"
#include "app/run_record.h"
#include "cli/option_table.h"

namespace rompush {

// Shown on the console as it goes; record holds the image and each lane.
ModeResult RunDownloadMode(const CommandLine& line, RunRecord& record);

}  // namespace rompush
