#include <signal.h>

#include <cerrno>
#include <initializer_list>

#include "app/stop_signals.h"
#include "base/stop_request.h"

namespace rompush {
namespace {

void OnStopSignal(int signalNumber) {
  const int savedErrno = errno;
  if (signalNumber == SIGINT && StopRequested() != 0) {
    // Asked twice: end now, as the default action would have.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    raise(SIGINT);
  }
  RequestStop(signalNumber);
  errno = savedErrno;
}

}  // namespace

void InstallStopSignals() {
  StopWakeDescriptor();  // made here, never in the handler
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call returns and sees the request
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signalNumber, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace rompush
