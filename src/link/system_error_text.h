// The operating system's message text for an error number.
#pragma once

#include <string>

#include "link/link_result.h"

namespace rompush {

// The system's text for the error number in the user's language, without a
// line end; empty when the system has no text for it.
std::string SystemErrorText(LinkResult errorNumber);

}  // namespace rompush
