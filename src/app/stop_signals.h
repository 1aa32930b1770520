// The signals that stop a run: Ctrl-C (SIGINT), SIGTERM and SIGHUP ask the
// run to stop at its next wait or between two exchanges, so that the port is
// released as on any failure; a second Ctrl-C while stopping ends the process
// at once. SIGPIPE is ignored: a report write that fails because its reader
// went away asks for the stop instead.
#pragma once

namespace rompush {

void InstallStopSignals();

}  // namespace rompush
