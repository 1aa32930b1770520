#include "app/lane_downloads.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app/run_report.h"
#include "base/stop_request.h"
#include "console/console.h"
#include "console/output_sink.h"
#include "emulator/download_sequence.h"
#include "emulator/failure_text.h"
#include "emulator/transfer_progress.h"
#include "image/byte_lanes.h"

namespace rompush {
namespace {

// How often the combined progress line is redrawn and diagnostics passed on.
constexpr std::chrono::milliseconds kRedrawInterval{100};

// The output of one lane while it runs: its report kept whole for later,
// its diagnostics and the state of its transfer handed to the thread that
// shows them. Written by the lane's thread, read by the main thread.
class LaneOutput final : public OutputSink {
 public:
  explicit LaneOutput(bool showsProgress) : showsProgress_(showsProgress) {}

  void WriteReport(std::string_view text) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    report_ += text;
  }
  void WriteDiagnostic(std::string_view line) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    diagnostics_.emplace_back(line);
  }
  bool ShowsProgress() const override { return showsProgress_; }
  void WriteProgress(std::string_view) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_ = "verify";  // the one step without a count
  }
  void WriteTransferProgress(std::int64_t sent, std::int64_t total, std::string_view) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_ = std::to_string(total > 0 ? sent * 100 / total : 100) + "%";
    sent_ = sent;
  }
  void ClearProgress() override {}
  void Flush() override {}

  void Finish(const DownloadOutcome& outcome) {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_ = outcome.Succeeded() ? "ok" : "failed";
  }
  std::string State() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return state_;
  }
  // Bytes of the lane's image sent so far, as its progress last told.
  std::int64_t Sent() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  std::vector<std::string> TakeDiagnostics() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(diagnostics_, {});
  }
  std::string Report() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return report_;
  }

 private:
  const bool showsProgress_;
  mutable std::mutex mutex_;
  std::string report_;
  std::vector<std::string> diagnostics_;
  std::string state_ = "...";
  std::int64_t sent_ = 0;
};

struct Lane {
  int Index = 0;
  DownloadSettings Settings;
  SparseImageBuffer Image;
  std::unique_ptr<LaneOutput> Output;
  DownloadOutcome Outcome;
  std::optional<LaneRecorder> Recorded;  // for --report-json
};

// What the lanes have in common while they run: how many are still running.
class LaneCounter {
 public:
  explicit LaneCounter(int running) : running_(running) {}
  void Done() {
    const std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    changed_.notify_all();
  }
  // True once every lane is done; otherwise waits up to interval.
  bool WaitAllDone(std::chrono::milliseconds interval) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, interval, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_;
};

void RunLane(Lane& lane, LaneCounter& counter) {
  {
    const ScopedOutputSink scope(*lane.Output);
    lane.Outcome = RunDownloadSequence(lane.Settings, lane.Image);
  }
  lane.Recorded->Stop();
  lane.Output->Finish(lane.Outcome);
  counter.Done();
}

std::string LaneName(const Lane& lane) {
  return "lane " + std::to_string(lane.Index) + " (" + lane.Settings.Port.Text + ")";
}

void PassOnDiagnostics(Lane& lane) {
  for (const std::string& line : lane.Output->TakeDiagnostics()) {
    PrintDiagnostic(LaneName(lane) + ": " + line);
  }
}

// The whole transfer as the one-port line shows it, then each lane:
// "sending 12288 / 65536 bytes  18%  4.0 KiB/s  0:10 left  lane 0 20%  lane 1 verify".
// The rate counts from sendingSince, the first redraw that saw bytes sent.
std::string CombinedProgress(const std::vector<Lane>& lanes,
                             std::optional<std::chrono::steady_clock::time_point>& sendingSince) {
  std::int64_t sent = 0;
  std::int64_t total = 0;
  std::string states;
  for (const Lane& lane : lanes) {
    sent += lane.Output->Sent();
    total += lane.Image.Length();
    states += "  lane " + std::to_string(lane.Index) + " " + lane.Output->State();
  }
  const auto now = std::chrono::steady_clock::now();
  if (sent > 0 && !sendingSince) {
    sendingSince = now;
  }
  const std::int64_t elapsedMs =
      sendingSince
          ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *sendingSince).count()
          : 0;
  return "sending " + FormatTransferProgress(sent, total, elapsedMs) + states;
}

}  // namespace

ModeResult RunLaneDownloads(const DownloadSettings& settings, const SparseImageBuffer& image,
                            std::uint32_t loadAddress, const PortList& ports) {
  const int count = static_cast<int>(ports.size());
  OutputSink& out = CurrentOutput();
  const bool showProgress = settings.ShowProgress && out.ShowsProgress();
  std::vector<Lane> lanes(ports.size());
  for (int k = 0; k < count; ++k) {
    Lane& lane = lanes[static_cast<std::size_t>(k)];
    lane.Index = k;
    lane.Settings = settings;
    lane.Settings.Port = ports[static_cast<std::size_t>(k)];
    if (!ExtractByteLane(image, loadAddress, count, k, lane.Image, lane.Settings.LoadAddress)) {
      PrintBoxedLine("Error: the byte lane could not be held in memory !");
      PrintStarLine();
      return {ResultSource::Loader, 1};
    }
    lane.Output = std::make_unique<LaneOutput>(showProgress);
    lane.Recorded.emplace(k, lane.Settings.Port.Text);
  }

  LaneCounter counter(count);
  std::vector<std::jthread> threads;  // joined when they go, whatever happens here
  for (Lane& lane : lanes) {
    try {
      threads.emplace_back(RunLane, std::ref(lane), std::ref(counter));
    } catch (const std::system_error&) {
      RunLane(lane, counter);  // no thread to be had: this lane runs here, the others go on
    }
  }
  std::optional<std::chrono::steady_clock::time_point> sendingSince;
  for (bool allDone = false; !allDone;) {
    allDone = counter.WaitAllDone(kRedrawInterval);
    for (Lane& lane : lanes) {
      PassOnDiagnostics(lane);
    }
    if (showProgress && !allDone) {
      out.WriteProgress(CombinedProgress(lanes, sendingSince));
      out.Flush();
    }
  }
  threads.clear();
  out.ClearProgress();

  for (Lane& lane : lanes) {
    PrintBoxedLine(ByteLaneLine(count, lane.Index));
    PrintStarLine();
    const std::string report = lane.Output->Report();
    PrintReportText(report);
    lane.Recorded->Finish(ResultOf(lane.Outcome), lane.Outcome.BytesConfirmed,
                          LastBoxedLine(report));
  }
  ModeResult result;
  bool interrupted = false;
  for (const Lane& lane : lanes) {
    if (lane.Outcome.Succeeded()) {
      continue;
    }
    PrintDiagnostic(LaneName(lane) + " failed: " +
                    FailureText(lane.Outcome,
                                FailureAdvice(lane.Outcome.Link, lane.Settings.Port.IsNetwork())));
    interrupted = interrupted || lane.Outcome.Link == COMPORT_INTERRUPTED;
    if (result.Code == 0) {
      result = ResultOf(lane.Outcome);
    }
  }
  // A stop request ends every lane: the run ends as a stopped run does.
  if (interrupted && StopRequested() != 0) {
    result = ResultOf(COMPORT_INTERRUPTED);
  }
  return result;
}

}  // namespace rompush
