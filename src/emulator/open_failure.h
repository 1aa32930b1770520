// After a failed OpenPort: why, on the diagnostics channel (the report line
// stays as it is).
#pragma once

namespace rompush {

class EmulatorLink;

void PrintOpenFailure(const EmulatorLink& link);

}  // namespace rompush
