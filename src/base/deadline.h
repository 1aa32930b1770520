// Waits against a deadline on the steady clock.
#pragma once

#include <chrono>
#include <limits>

namespace rompush {

// Milliseconds from now to the deadline, rounded up so that a wait never ends
// before it; 0 once it has passed, and at most the largest int.
inline int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) {
    return 0;
  }
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                              : static_cast<int>(ms);
}

}  // namespace rompush
