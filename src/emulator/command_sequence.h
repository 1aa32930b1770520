// Command mode: reset the emulator, or identify it and send the relay test,
// SRAM bank and reset time commands.
#pragma once

#include "console/transcript.h"
#include "emulator/sequence_outcome.h"
#include "emulator/sequence_settings.h"

namespace rompush {

class EmulatorLink;

// Complete when every step succeeded, otherwise how and where it ended.
// Over a link to settings.Port with settings.Line, the back end the port
// asks for; every line of the report and every diagnostic goes to said.
SequenceOutcome RunCommandSequence(const CommandSettings& settings, Transcript& said);

// The same over a link the caller made (any serial back end, made for the
// same port and line settings). The sequence opens and closes it; the
// caller destroys it.
SequenceOutcome RunCommandSequence(EmulatorLink& link, const CommandSettings& settings,
                                   Transcript& said);

}  // namespace rompush
