// The checks of --lanes=N and --lane=K for a download.
#pragma once

#include "cli/long_options.h"
#include "cli/value_check.h"

namespace rompush {

struct LaneSettings {
  int Count = 1;  // 1, 2 or 4
  int Lane = 0;   // 0 ... Count-1
};

// Reports each fault as a failed check; lanes gets the checked values (one
// lane of one after a fault in the count, lane 0 after a fault in the lane).
// A missing --lane with N > 1 is a fault only when laneRequired (a download
// loads one lane; the image preview may show all of them).
void CheckByteLanes(const LongOptions& options, LaneSettings& lanes, ValidationReport& report,
                    bool laneRequired = true);

}  // namespace rompush
