#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "base/stop_request.h"

namespace rompush {
namespace {

std::atomic<int> stopReason{0};
// The self-pipe: a byte in it wakes every poll() that watches its read end.
std::atomic<int> wakeRead{-1};
std::atomic<int> wakeWrite{-1};
std::atomic<int> watched{-1};

static_assert(std::atomic<int>::is_always_lock_free, "used from signal handlers");

void WakeOne(int fd) {
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);  // a full pipe wakes as well
  }
}

void Drain(int fd) {
  if (fd >= 0) {
    char buffer[64];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  }
}

// The sessions' wake-up pipes. A pipe is made once and never closed, so a
// request for the whole process (from a signal handler) may write to every
// pipe that exists without ever writing to a descriptor that meanwhile
// names something else; a source takes a free pipe and gives it back.
struct WakePipe {
  std::atomic<int> Read{-1};
  std::atomic<int> Write{-1};
  const StopSource* Owner = nullptr;  // under pipesMutex
};
constexpr int kPipes = 256;
WakePipe pipes[kPipes];
std::mutex pipesMutex;

int TakePipe(const StopSource* owner) {
  const std::lock_guard<std::mutex> lock(pipesMutex);
  for (int k = 0; k < kPipes; ++k) {
    WakePipe& pipe = pipes[k];
    if (pipe.Owner != nullptr) {
      continue;
    }
    if (pipe.Read.load() < 0) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
      }
      pipe.Write.store(fds[1]);
      pipe.Read.store(fds[0]);
    }
    Drain(pipe.Read.load());
    pipe.Owner = owner;
    return k;
  }
  return -1;
}

void GivePipeBack(int k) {
  const std::lock_guard<std::mutex> lock(pipesMutex);
  pipes[k].Owner = nullptr;
}

}  // namespace

void RequestStop(int reason) {
  int expected = 0;
  stopReason.compare_exchange_strong(expected, reason);
  WakeOne(wakeWrite.load());
  for (WakePipe& pipe : pipes) {
    WakeOne(pipe.Write.load());
  }
}

int StopRequested() {
  if (const int process = stopReason.load(std::memory_order_relaxed); process != 0) {
    return process;
  }
  const StopSource* source = CurrentStopSource();
  return source != nullptr ? source->Reason() : 0;
}

StopSource::StopSource() : slot_(TakePipe(this)) {
  if (stopReason.load() != 0) {
    Wake();
  }
}

StopSource::~StopSource() {
  if (slot_ >= 0) {
    GivePipeBack(slot_);
  }
}

int StopSource::WakeDescriptor() const { return slot_ >= 0 ? pipes[slot_].Read.load() : -1; }

void StopSource::Wake() const {
  if (slot_ >= 0) {
    WakeOne(pipes[slot_].Write.load());
  }
}

void StopSource::Clear() {
  reason_.store(0);
  if (slot_ >= 0) {
    Drain(pipes[slot_].Read.load());
  }
  if (stopReason.load() != 0) {
    Wake();  // the process's request still holds
  }
}

int StopWakeDescriptor() {
  if (const StopSource* source = CurrentStopSource()) {
    if (const int fd = source->WakeDescriptor(); fd >= 0) {
      return fd;
    }
  }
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
  Drain(wakeRead.load());
  // The sessions' pipes: emptied of the process's request, but a session's
  // own request stays awake.
  const std::lock_guard<std::mutex> lock(pipesMutex);
  for (WakePipe& pipe : pipes) {
    if (pipe.Owner != nullptr) {
      Drain(pipe.Read.load());
      if (pipe.Owner->Reason() != 0) {
        WakeOne(pipe.Write.load());
      }
    }
  }
}

}  // namespace rompush
