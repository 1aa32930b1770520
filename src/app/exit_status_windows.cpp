/*
 * Supplies the Windows side: the Win32 error for exhausted memory, and the Windows table.
 */
#include "app/exit_status.h"

#include <windows.h>

namespace rompush {

LinkOutcome OutOfMemoryError() { return LinkOutcome::FromSystemError(ERROR_NOT_ENOUGH_MEMORY); }

int ExitStatusFor(ModeResult result) { return WindowsExitStatusFor(result); }

}  // namespace rompush
