// Ctrl-C, Ctrl-Break and closing the console ask the run to stop, so that the
// port is released as on any failure; a second Ctrl-C ends the program at
// once, as Windows would have.
#include <windows.h>

#include <csignal>

#include "app/stop_signals.h"
#include "base/stop_request.h"

namespace rompush {
namespace {

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (StopRequested() != 0 && event == CTRL_C_EVENT) {
    return FALSE;  // asked twice: the default handler ends the process
  }
  RequestStop(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
  return TRUE;
}

}  // namespace

void InstallStopSignals() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

}  // namespace rompush
