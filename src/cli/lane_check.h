// The checks of --lanes=N and --lane=K, and of a port list (-C:P0,P1,...)
// against them.
#pragma once

#include "cli/long_options.h"
#include "cli/value_check.h"
#include "image/byte_lanes.h"

namespace rompush {

// Reports each fault as a failed check; lanes gets the checked values (one
// lane after a fault in the count, every lane after a fault in the lane).
// portCount is the number of ports -C names: more than one is a port list,
// one port per lane, which needs N ports and no --lane. With one port, a
// missing --lane with N > 1 is a fault only when laneRequired (a download to
// one port loads one lane; the image preview may show all of them).
void CheckByteLanes(const LongOptions& options, int portCount, bool laneRequired, ByteLanes& lanes,
                    ValidationReport& report);

}  // namespace rompush
