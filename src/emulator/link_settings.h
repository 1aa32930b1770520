// The link settings both sequences hand to ClComport: port name, baud rate,
// 8 data bits, stop bits, no parity, confirmation timeout.
#pragma once

#include "emulator/sequence_settings.h"
#include "link/clcomport.h"

namespace rompush {

SLinkSettings MakeLinkSettings(const SLineSetup& line);

}  // namespace rompush
