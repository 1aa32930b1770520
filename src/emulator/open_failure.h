// After a failed OpenPort: why, as diagnostics (the report line stays as it is).
#pragma once

#include "console/transcript.h"

namespace rompush {

class EmulatorLink;

void SayOpenFailure(Transcript& said, const EmulatorLink& link);

}  // namespace rompush
