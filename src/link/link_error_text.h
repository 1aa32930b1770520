// The texts of link outcomes: the report line the sequences print for a
// failed exchange, and the two lookups it is made of. Nothing else makes a
// text of a link outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/link_outcome.h"

namespace rompush {

// The text of a link code, or "Text not supported" for a code without one;
// zero-terminated, cut to the buffer.
void GetLinkCodeText(char* buffer, std::size_t size, std::uint32_t code);
// The system's text of an error number without its line end, cut to the
// buffer; empty when the system has none.
void GetSystemErrorText(char* buffer, std::size_t size, std::uint32_t number);
// "ok", "Error COMPORT: [0x60200211] - Receive NACK." or
// "Error WIN: [5] - <the system's text>"; showCode false leaves out the
// bracketed number.
std::string GetErrorLine(LinkOutcome outcome, bool showCode);

}  // namespace rompush
