// A name lookup on a thread of its own: its result when it finishes, and a
// wait that ends at the deadline or on a stop request while the lookup
// still blocks.
#include "link/lookup_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <string>

#include "base/stop_request.h"

namespace rompush {
namespace {

using Clock = std::chrono::steady_clock;

TEST(LookupThread, FinishedLookupHandsOverWhatItFound) {
  auto found = std::make_shared<std::string>();
  std::string why = "untouched";
  EXPECT_EQ(RunLookup([found] { *found = "127.0.0.1"; }, "localhost",
                      Clock::now() + std::chrono::seconds(60), why),
            LookupEnd::Finished);
  EXPECT_EQ(*found, "127.0.0.1");
  EXPECT_EQ(why, "untouched");
}

// The lookup blocks until the test lets it go; the wait does not.
TEST(LookupThread, BlockedLookupIsLeftAtTheDeadlineOrOnAStop) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  auto found = std::make_shared<std::string>();
  const auto blocked = [released, found] {
    released.wait();
    *found = "late";  // the lookup's own data: still alive when it is left behind
  };
  std::string why;
  EXPECT_EQ(RunLookup(blocked, "slow.example", Clock::now() + std::chrono::milliseconds(20), why),
            LookupEnd::TimedOut);
  EXPECT_EQ(why, "looking up the name slow.example timed out");

  RequestStop(SIGINT);
  const LookupEnd stopped =
      RunLookup(blocked, "slow.example", Clock::now() + std::chrono::seconds(60), why);
  ClearStopRequest();
  EXPECT_EQ(stopped, LookupEnd::Stopped);
  EXPECT_EQ(why, "stopped");
  release.set_value();
}

}  // namespace
}  // namespace rompush
