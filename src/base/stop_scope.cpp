// The thread's stop source, and what a source answers on every system.
#include "base/stop_request.h"

namespace rompush {
namespace {

thread_local StopSource* current = nullptr;

}  // namespace

StopScope::StopScope(StopSource* source) : previous_(current) { current = source; }

StopScope::~StopScope() { current = previous_; }

StopSource* CurrentStopSource() { return current; }

int StopSource::Reason() const { return reason_.load(std::memory_order_relaxed); }

void StopSource::Request(int reason) {
  int expected = 0;
  reason_.compare_exchange_strong(expected, reason);
  Wake();
}

}  // namespace rompush
