// The texts of link outcomes: the report line the sequences print for a
// failed exchange, and the table of link code texts it reads. Nothing else
// makes a text of a link outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/link_outcome.h"

namespace rompush {

// The text of a link code, or "Text not supported" for a code without one.
std::string_view LinkCodeText(std::uint32_t code);
// "ok", "Error COMPORT: [0x60200211] - Receive NACK." or
// "Error WIN: [5] - <the system's text>"; showCode false leaves out the
// bracketed number.
std::string GetErrorLine(LinkOutcome outcome, bool showCode);

}  // namespace rompush
