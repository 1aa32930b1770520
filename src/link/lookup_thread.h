// A name lookup (getaddrinfo) has no time limit of its own and cannot be
// cut short: it runs on a thread of its own, and a lookup that outlasts the
// wait is left to finish there. What it finds belongs to what it captured
// (a shared_ptr), so that a lookup left behind frees it itself.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace rompush {

enum class LookupEnd { Finished, Stopped, TimedOut };

// Starts lookup of the name host on a thread of its own and waits until it
// has finished, the deadline has passed or a stop was requested
// (base/stop_request.h); why says which for people when it did not finish.
// After Finished, everything lookup wrote is visible to the caller.
LookupEnd RunLookup(std::function<void()> lookup, const std::string& host,
                    std::chrono::steady_clock::time_point deadline, std::string& why);

}  // namespace rompush
