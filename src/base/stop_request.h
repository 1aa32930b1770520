// A request to stop the run early: a signal (Ctrl-C, SIGTERM, SIGHUP), or the
// reader of the report going away. Whoever notices it records it here; every
// wait on the serial line watches the wake-up descriptor and ends at once,
// and the link refuses to start another exchange once a stop was requested.
#pragma once

#include <atomic>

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

// A stop of one session's own: a program of the library that drives several
// emulators from several threads stops one of them. While a StopScope names
// a source on a thread, StopRequested() there answers the source's reason
// when the process has none, and StopWakeDescriptor() is the source's, which
// a request for the whole process (a signal) wakes as well.
class StopSource {
 public:
  StopSource();
  ~StopSource();
  StopSource(const StopSource&) = delete;
  StopSource& operator=(const StopSource&) = delete;

  // Safe from any thread and from a signal handler; the first reason is kept.
  void Request(int reason);
  int Reason() const;
  // Forgets the request (the session's next call runs again).
  void Clear();
  // Readable once a stop of this source or of the process is requested; -1
  // when there is none (the flag alone then ends the next wait that wakes).
  int WakeDescriptor() const;

 private:
  void Wake() const;

  std::atomic<int> reason_{0};
  int slot_ = -1;  // the wake-up this source holds while it lives (POSIX)
};

// The source the stop requests of this thread answer to while it lives.
class StopScope {
 public:
  explicit StopScope(StopSource* source);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  StopSource* previous_;
};

// The source of this thread's scope, or null (threads a call starts take it
// along).
StopSource* CurrentStopSource();

}  // namespace rompush
