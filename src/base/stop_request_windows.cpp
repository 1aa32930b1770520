// Stop requests on Windows: a flag. The serial back end's waits are bounded
// by their own timeouts there, and the link starts no exchange once a stop
// was requested.
#include <atomic>

#include "base/stop_request.h"

namespace rompush {
namespace {

std::atomic<int> stopReason{0};
std::atomic<int> watched{-1};
constexpr int kReaderGone = 13;  // the number SIGPIPE has on POSIX

}  // namespace

void RequestStop(int reason) {
  int expected = 0;
  stopReason.compare_exchange_strong(expected, reason);
}

int StopRequested() {
  if (const int process = stopReason.load(std::memory_order_relaxed); process != 0) {
    return process;
  }
  const StopSource* source = CurrentStopSource();
  return source != nullptr ? source->Reason() : 0;
}

// The waits are bounded by their own timeouts here: a flag is all a source is.
StopSource::StopSource() = default;
StopSource::~StopSource() = default;
int StopSource::WakeDescriptor() const { return -1; }
void StopSource::Wake() const {}
void StopSource::Clear() { reason_.store(0); }

int StopWakeDescriptor() { return -1; }

void WatchReaderOf(int fd) { watched.store(fd); }

int WatchedWriteDescriptor() { return watched.load(std::memory_order_relaxed); }

void WatchedReaderGone() {
  watched.store(-1);
  RequestStop(kReaderGone);
}

void ClearStopRequest() { stopReason.store(0); }

}  // namespace rompush
