// After an answer that came garbled or not at all on a local port: the
// other programs that have its device open, as diagnostics. A program that
// opens the port without a lock (a terminal program) takes the emulator's
// answers off the line, and the run sees only what it leaves.
#pragma once

#include "console/transcript.h"
#include "link/link_outcome.h"

namespace rompush {

class EmulatorLink;

// Says nothing for other failures, network ports, or when no other process
// has the device open.
void SayOtherReaders(Transcript& said, const EmulatorLink& link, LinkOutcome failed);

}  // namespace rompush
