// A session's stop: it ends the waits of the threads that answer to it and no
// others; a stop of the whole process (a signal) reaches every session.
#include "base/stop_request.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#endif

#include <csignal>
#include <thread>

namespace rompush {
namespace {

// Whether the descriptor a wait would watch is readable now.
bool Woken(int fd) {
#ifdef _WIN32
  (void)fd;
  return true;  // waits there are bounded by their own timeouts
#else
  pollfd waiter{fd, POLLIN, 0};
  return ::poll(&waiter, 1, 0) == 1;
#endif
}

TEST(StopSource, AStopEndsOnlyTheThreadsOfItsSession) {
  StopSource first;
  StopSource second;
  first.Request(SIGINT);
  int seenByFirst = 0;
  int seenBySecond = -1;
  std::thread([&] {
    const StopScope scope(&first);
    seenByFirst = StopRequested();
  }).join();
  std::thread([&] {
    const StopScope scope(&second);
    seenBySecond = StopRequested();
  }).join();
  EXPECT_EQ(seenByFirst, SIGINT);
  EXPECT_EQ(seenBySecond, 0);
  EXPECT_EQ(StopRequested(), 0);  // outside any session
  {
    const StopScope scope(&first);
    EXPECT_TRUE(Woken(StopWakeDescriptor()));
  }
  first.Clear();
  const StopScope scope(&first);
  EXPECT_EQ(StopRequested(), 0);
#ifndef _WIN32
  EXPECT_FALSE(Woken(StopWakeDescriptor()));
#endif
}

TEST(StopSource, AStopOfTheProcessReachesEverySessionUntilItIsCleared) {
  StopSource session;
  session.Request(SIGTERM);  // its own, kept across the process's clear
  StopSource other;
  RequestStop(SIGINT);
  {
    const StopScope scope(&other);
    EXPECT_EQ(StopRequested(), SIGINT);
    EXPECT_TRUE(Woken(StopWakeDescriptor()));
    other.Clear();  // the process's request still holds
    EXPECT_EQ(StopRequested(), SIGINT);
    EXPECT_TRUE(Woken(StopWakeDescriptor()));
  }
  ClearStopRequest();
  {
    const StopScope scope(&other);
    EXPECT_EQ(StopRequested(), 0);
#ifndef _WIN32
    EXPECT_FALSE(Woken(StopWakeDescriptor()));
#endif
  }
  const StopScope scope(&session);
  EXPECT_EQ(StopRequested(), SIGTERM);
  EXPECT_TRUE(Woken(StopWakeDescriptor()));
  session.Clear();
}

}  // namespace
}  // namespace rompush
