/*
 * Supplies the POSIX side: ENOMEM for exhausted memory, and the POSIX table.
 */
#include "app/exit_status.h"

#include <cerrno>

namespace rompush {

LinkOutcome OutOfMemoryError() { return LinkOutcome::FromSystemError(ENOMEM); }

int ExitStatusFor(ModeResult result) { return PosixExitStatusFor(result); }

}  // namespace rompush
