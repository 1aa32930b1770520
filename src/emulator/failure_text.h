// The one diagnostic line of a failed run, after "PORT failed: " (one port)
// or "lane K (PORT) failed: " (a lane): the report line, the step it failed
// at and what to check. Details printed before it (why a port could not be
// opened, what a network server refused) are not said again.
#pragma once

#include <string>
#include <string_view>

#include "emulator/sequence_outcome.h"
#include "link/link_outcome.h"
#include "link/port_spec.h"

namespace rompush {

class EmulatorLink;

// The step of a failed exchange, from the command the link sent last:
// "the EPROM type command E6"; "opening the port" before any command.
std::string FailedStep(const EmulatorLink& link, LinkOutcome outcome);

// What to check after this outcome on port; empty where the back end or the
// open failure's lines said it already, or there is nothing to add. Over a
// raw network port (tcp://, tls://) the server owns the line: -B and -S are
// never advised there.
std::string_view FailureAdvice(LinkOutcome outcome, const PortSpec& port);

// "Error COMPORT: [0x60200211] - Receive NACK. (data block 3 of 8 at
// 0x00000100); the emulator refused it: check ..." with the advice given.
std::string FailureText(const SequenceOutcome& outcome, std::string_view advice);

// Where a stop ended a sequence and what the emulator is left with: "stopped
// at data byte 1802 of 8192 at 0x00000709: the emulator holds part of the
// image (1801 of 8192 bytes confirmed) and its emulation was not started";
// empty before the port was opened.
std::string InterruptedWhere(const SequenceOutcome& outcome);

}  // namespace rompush
