#include "app/exit_status.h"

#include <windows.h>

namespace rompush {

std::uint32_t OutOfMemoryError() { return ERROR_NOT_ENOUGH_MEMORY; }

int ExitStatusFor(ModeResult result) { return WindowsExitStatusFor(result); }

}  // namespace rompush
