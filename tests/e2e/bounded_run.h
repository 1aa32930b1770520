// A run of rompush on a file made to cost time or memory: it must end within
// 20 s with its exit status and a report line, in bounded peak memory. Its
// time and peak memory are printed under a tag, for the tables of the notes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "support/process.h"

namespace rompush::e2e {

inline void ExpectBoundedRun(const std::string& tag, const std::string& name,
                             const std::vector<std::string>& args, int exitStatus,
                             const std::string& report, [[maybe_unused]] long peakLimitKib) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const test::ProcessResult run = test::RunRompush(args, std::chrono::seconds(20));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  std::cout << "[ " << tag << " ] " << name << ": " << took.count() << " ms, peak "
            << run.PeakRssKib << " KiB, exit " << run.ExitStatus << "\n";
  ASSERT_TRUE(run.Exited) << "still running after " << took.count() << " ms";
  EXPECT_EQ(run.ExitStatus, exitStatus) << run.Stdout << run.Stderr;
  EXPECT_NE(run.Stdout.find(report), std::string::npos) << run.Stdout;
#ifndef ROMPUSH_SANITIZED  // the address sanitizer keeps freed memory in quarantine
  EXPECT_LT(run.PeakRssKib, peakLimitKib);
#endif
}

}  // namespace rompush::e2e
