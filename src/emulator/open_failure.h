// After a failed OpenPort: why, on the diagnostics channel (the report line
// stays as it is).
#pragma once

namespace rompush {

class ClComport;

void PrintOpenFailure(const ClComport& link);

}  // namespace rompush
