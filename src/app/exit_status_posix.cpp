#include "app/exit_status.h"

namespace rompush {

int ExitStatusFor(ModeResult result) { return PosixExitStatusFor(result); }

}  // namespace rompush
