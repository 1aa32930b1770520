// The link settings both sequences hand to ClComport: port name (first 7
// characters), baud rate, 8 data bits, stop bits, no parity, confirmation
// timeout.
#pragma once

#include "cli/params.h"
#include "link/clcomport.h"

namespace rompush {

SLinkSettings MakeLinkSettings(const SGeneralParams& generalParams);

}  // namespace rompush
