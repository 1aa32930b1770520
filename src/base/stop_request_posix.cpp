#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "base/stop_request.h"

namespace rompush {
namespace {

std::atomic<int> stopReason{0};
// The self-pipe: a byte in it wakes every poll() that watches its read end.
std::atomic<int> wakeRead{-1};
std::atomic<int> wakeWrite{-1};
std::atomic<int> watched{-1};

static_assert(std::atomic<int>::is_always_lock_free, "used from signal handlers");

}  // namespace

void RequestStop(int reason) {
  int expected = 0;
  stopReason.compare_exchange_strong(expected, reason);
  const int fd = wakeWrite.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);  // a full pipe wakes as well
  }
}

int StopRequested() { return stopReason.load(std::memory_order_relaxed); }

int StopWakeDescriptor() {
  if (wakeRead.load() < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      return -1;
    }
    wakeWrite.store(fds[1]);
    wakeRead.store(fds[0]);
    if (StopRequested() != 0) {
      RequestStop(StopRequested());  // made before the pipe: wake the first wait too
    }
  }
  return wakeRead.load();
}

void WatchReaderOf(int fd) { watched.store(fd); }

int WatchedWriteDescriptor() { return watched.load(std::memory_order_relaxed); }

void WatchedReaderGone() {
  watched.store(-1);  // said once is enough
  RequestStop(SIGPIPE);
}

void ClearStopRequest() {
  stopReason.store(0);
  const int fd = wakeRead.load();
  if (fd >= 0) {
    char buffer[64];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  }
}

}  // namespace rompush
