// --map FILE: the image preview. FILE is checked and loaded as a download
// would load it (same loader, messages and errors, -O for binary files);
// nothing is opened or sent.
#pragma once

#include <string>

#include "app/exit_status.h"
#include "cli/params.h"

namespace rompush {

ModeResult RunMapMode(const std::string& fileName, SMainParams& mainParams,
                      SGeneralParams& generalParams);

}  // namespace rompush
