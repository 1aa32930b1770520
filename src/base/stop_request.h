// A request to stop the run early: a signal (Ctrl-C, SIGTERM, SIGHUP), or the
// reader of the report going away. Whoever notices it records it here; every
// wait on the serial line watches the wake-up descriptor and ends at once,
// and the link refuses to start another exchange once a stop was requested.
#pragma once

namespace rompush {

// Records a stop request with its reason (a signal number); the first reason
// is kept. Safe to call from a signal handler.
void RequestStop(int reason);

// The reason of the stop request, or 0 while none was made.
int StopRequested();

// A descriptor that becomes readable when a stop is requested, for poll();
// -1 when the system could not give one (the flag alone then ends the next
// wait that wakes). Made on the first call, which must not be in a signal
// handler.
int StopWakeDescriptor();

// A descriptor whose reader may go away (the report's pipe): waits watch it
// too, and its reader leaving is a stop request with the reason SIGPIPE. -1:
// none (the default).
void WatchReaderOf(int fd);
int WatchedWriteDescriptor();
// Called by a wait that saw the watched descriptor report an error or hang-up.
void WatchedReaderGone();

// Forgets a request (tests that run several sequences in one process).
void ClearStopRequest();

}  // namespace rompush
