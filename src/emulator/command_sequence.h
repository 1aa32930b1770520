// Command mode: reset the emulator, or identify it and send the relay test,
// SRAM bank and reset time commands.
#pragma once

#include "emulator/sequence_settings.h"
#include "link/link_outcome.h"

namespace rompush {

class EmulatorLink;

// COMPORT_OK when every step succeeded, otherwise the outcome of the step
// that failed. Over a link to settings.Port with settings.Line, the back end
// the port asks for.
LinkOutcome RunCommandSequence(const CommandSettings& settings);

// The same over a link the caller made (any serial back end, made for the
// same port and line settings). The sequence opens and closes it; the
// caller destroys it.
LinkOutcome RunCommandSequence(EmulatorLink& link, const CommandSettings& settings);

}  // namespace rompush
