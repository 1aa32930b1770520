#include "app/exit_status.h"

#include <cerrno>

namespace rompush {

std::uint32_t OutOfMemoryError() { return ENOMEM; }

int ExitStatusFor(ModeResult result) { return PosixExitStatusFor(result); }

}  // namespace rompush
