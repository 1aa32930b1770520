// Command mode: reset the emulator, or identify it and send the relay test,
// SRAM bank and reset time commands.
#pragma once

#include "emulator/sequence_settings.h"
#include "link/link_result.h"

namespace rompush {

class EmulatorLink;

// 0 when every step succeeded, otherwise the link result code of the step
// that failed. Opens the platform's serial port.
LinkResult RunCommandSequence(const CommandSettings& settings);

// The same over a link the caller made (any serial back end). The sequence
// hands it the settings, opens and closes it; the caller destroys it.
LinkResult RunCommandSequence(EmulatorLink& link, const CommandSettings& settings);

}  // namespace rompush
