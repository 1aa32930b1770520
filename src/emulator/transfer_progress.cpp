#include "emulator/transfer_progress.h"

#include <cstdio>
#include <limits>

#include "console/transcript.h"

namespace rompush {
namespace {

std::string FormatRate(double bytesPerSecond) {
  char text[32];
  if (bytesPerSecond >= 1024.0 * 1024.0) {
    std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
  } else if (bytesPerSecond >= 1024.0) {
    std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
  }
  return text;
}

// Hours appear only from 3600 seconds on: 3725 gives "1:02:05", 65 gives "1:05".
std::string FormatDuration(std::int64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

}  // namespace

// 1000 of 4000 bytes after 2000 ms gives 25%, 500 B/s and 3000 / 500 = 6 seconds, shown as "0:06
// left". The percent is cut, the seconds are rounded, and a total of 0 counts as 100%.
std::string FormatTransferProgress(std::int64_t sent, std::int64_t total, std::int64_t elapsedMs) {
  const std::int64_t percent = total > 0 ? sent * 100 / total : 100;
  std::string line = std::to_string(sent) + " / " + std::to_string(total) + " bytes  " +
                     std::to_string(percent) + "%";
  if (elapsedMs > 0 && sent > 0) {
    const double rate = static_cast<double>(sent) * 1000.0 / static_cast<double>(elapsedMs);
    const std::int64_t left =
        static_cast<std::int64_t>(static_cast<double>(total - sent) / rate + 0.5);
    line += "  " + FormatRate(rate) + "  " + FormatDuration(left) + " left";
  }
  return line;
}

ProgressLine::ProgressLine(std::int64_t totalBytes, bool enabled, TranscriptListener* listener)
    : total_(totalBytes),
      listener_(listener),
      enabled_(enabled && listener != nullptr && listener->ShowsProgress()),
      nextCheck_(enabled_ ? 1 : std::numeric_limits<std::int64_t>::max()) {
  if (enabled_) {
    start_ = Clock::now();
  }
}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Check(std::int64_t sent) {
  nextCheck_ = sent + kCheckBytes;
  const Clock::time_point now = Clock::now();
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(kRedrawMs)) {
    return;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
  listener_->TransferProgress(sent, total_,
                              "sending " + FormatTransferProgress(sent, total_, elapsed));
  drawn_ = true;
  lastDraw_ = now;
}

void ProgressLine::ShowStep(const std::string& text) {
  if (!enabled_) {
    return;
  }
  listener_->StepProgress(text);
  drawn_ = true;
}

void ProgressLine::Clear() {
  if (drawn_) {
    listener_->ClearProgress();
    drawn_ = false;
  }
}

}  // namespace rompush
