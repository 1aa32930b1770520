// The progress line of a transfer: bytes sent of the total, percent, rate and
// time left, handed to the listener of the run's transcript, which redraws it
// in place where a person watches (console/transcript.h).
//
// Advance is meant for every block or byte sent: until the next check point
// (every kCheckBytes bytes) it only compares two numbers, and it reads the
// clock only at a check point; the line is redrawn at most every kRedrawMs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace rompush {

class TranscriptListener;

class ProgressLine {
 public:
  static constexpr std::int64_t kCheckBytes = 32;
  static constexpr int kRedrawMs = 100;

  // enabled false (--no-progress), no listener, or a listener that shows no
  // progress: every call does nothing.
  ProgressLine(std::int64_t totalBytes, bool enabled, TranscriptListener* listener);
  ~ProgressLine();  // clears the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // sent: bytes sent so far.
  void Advance(std::int64_t sent) {
    if (sent >= nextCheck_) {
      Check(sent);
    }
  }
  // A line without a count for a step that waits in one piece (verify).
  void ShowStep(const std::string& text);
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  void Check(std::int64_t sent);

  std::int64_t total_;
  TranscriptListener* listener_;
  bool enabled_;
  bool drawn_ = false;
  std::int64_t nextCheck_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

// The text of the line, e.g. "12288 / 65536 bytes  18%  4.0 KiB/s  0:10 left".
// elapsedMs 0 leaves out rate and time left.
std::string FormatTransferProgress(std::int64_t sent, std::int64_t total, std::int64_t elapsedMs);

}  // namespace rompush
