/*
 * Runs a blocking call on a detached thread while the caller waits in short slices for its end, a
 * stop request or the deadline.
 */
#include "link/lookup_thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/stop_request.h"

namespace rompush {
namespace {

// Stop requests are a flag on some systems: the wait looks at it this often.
constexpr std::chrono::milliseconds kSlice{50};

struct LookupState {
  std::mutex Mutex;
  std::condition_variable Done;
  bool Finished = false;
};

}  // namespace

LookupEnd RunLookup(std::function<void()> lookup, const std::string& host,
                    std::chrono::steady_clock::time_point deadline, std::string& why) {
  // Owned by both threads, so a lookup that outlasts this call still finds its mutex and flag
  // alive.
  auto state = std::make_shared<LookupState>();
  std::thread([state, lookup = std::move(lookup)] {
    lookup();
    // Locked only after lookup returns, or the waiting caller could not look at the stop flag or
    // the clock.
    const std::lock_guard<std::mutex> lock(state->Mutex);
    state->Finished = true;
    state->Done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(state->Mutex);
  while (!state->Finished) {
    if (StopRequested() != 0) {
      why = "stopped";
      return LookupEnd::Stopped;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      why = "looking up the name " + host + " timed out";
      return LookupEnd::TimedOut;
    }
    // Releases the mutex while waiting; a deadline may be overrun by about one slice.
    state->Done.wait_for(lock, kSlice);
  }
  return LookupEnd::Finished;
}

}  // namespace rompush
