// --map FILE: the image preview. FILE is checked and loaded as a download
// would load it (same loader, messages and errors, -O for binary files);
// nothing is opened or sent. With --lanes=N it shows each byte lane, or only
// lane K with --lane=K; with a port list (-C:P0,P1,...) each lane's port.
#pragma once

#include "app/exit_status.h"
#include "app/run_record.h"
#include "cli/option_table.h"

namespace rompush {

ModeResult RunMapMode(const CommandLine& line, RunRecord& record);

}  // namespace rompush
