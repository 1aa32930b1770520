// Shows a LinkOutcome in a failed expectation as its report line:
// "Error COMPORT: [0x60200211] - Receive NACK." instead of its bytes.
#pragma once

#include <ostream>

#include "link/link_error_text.h"
#include "link/link_outcome.h"

namespace rompush {

inline void PrintTo(const LinkOutcome& outcome, std::ostream* out) {
  *out << GetErrorLine(outcome, true);
}

}  // namespace rompush
