// Checks the option texts, converts them into settings and reports each fault
// as it is found. Both operations return the number of failed checks.
#pragma once

#include "cli/params.h"

namespace rompush {

int ValidateCommandSettings(SGeneralParams& generalParams, SMainParams& mainParams);
int ValidateDownloadSettings(SGeneralParams& generalParams, SMainParams& mainParams);

}  // namespace rompush
