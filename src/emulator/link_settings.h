// The link settings both sequences hand to EmulatorLink: port name, baud rate,
// 8 data bits, stop bits, no parity, confirmation timeout.
#pragma once

#include "emulator/sequence_settings.h"
#include "link/emulator_link.h"

namespace rompush {

LinkSettings MakeLinkSettings(const LineSetup& line);

}  // namespace rompush
