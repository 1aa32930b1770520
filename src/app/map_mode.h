// --map FILE: the image preview. FILE is checked and loaded as a download
// would load it (same loader, messages and errors, -O for binary files);
// nothing is opened or sent. With --lanes=N it shows each byte lane, or only
// lane K with --lane=K; with a port list (-C:P0,P1,...) each lane's port.
#pragma once

#include "app/exit_status.h"
#include "cli/long_options.h"
#include "cli/params.h"

namespace rompush {

ModeResult RunMapMode(const LongOptions& longOptions, MainParams& mainParams,
                      GeneralParams& generalParams);

}  // namespace rompush
