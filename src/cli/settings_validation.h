// Checks the option texts, converts them into settings and reports each fault
// as it is found. Both operations return the number of failed checks.
#pragma once

#include "cli/lane_check.h"
#include "cli/long_options.h"
#include "cli/params.h"

namespace rompush {

int ValidateCommandSettings(GeneralParams& generalParams, MainParams& mainParams);
int ValidateDownloadSettings(GeneralParams& generalParams, MainParams& mainParams);
// The same, and the byte lanes of the long options. -C may name one port per
// lane (PORT0,PORT1,...); generalParams.PortName then holds the checked
// ports joined with commas (cli/port_list.h splits them).
int ValidateDownloadSettings(GeneralParams& generalParams, MainParams& mainParams,
                             const LongOptions& longOptions, ByteLanes& lanes);
// The image file, for a raw binary file its start address (-O), and the byte
// lanes (--lane is optional here): what an image preview needs of the
// download checks, with the same messages. A port list is counted against
// the lanes and kept in generalParams.PortName; its ports are not looked for.
int ValidateMapSettings(GeneralParams& generalParams, MainParams& mainParams,
                        const LongOptions& longOptions, ByteLanes& lanes);

}  // namespace rompush
