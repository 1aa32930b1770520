// The operating system's message text for an error number.
#pragma once

#include <cstdint>
#include <string>

namespace rompush {

// The system's text for the error number in the user's language, without a
// line end; empty when the system has no text for it.
std::string SystemErrorText(std::uint32_t errorNumber);

// True for the errors a port gives once its device has gone during a run:
// a USB adapter unplugged, a line hung up.
bool MeansDeviceGone(std::uint32_t errorNumber);

}  // namespace rompush
