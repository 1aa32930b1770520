#include "app/lane_downloads.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/stop_request.h"
#include "emulator/download_sequence.h"
#include "emulator/failure_text.h"
#include "emulator/transfer_progress.h"
#include "image/byte_lanes.h"
#include "link/emulator_link.h"
#include "link/link_trace.h"

namespace rompush {
namespace {

// How often the combined progress line is redrawn and diagnostics passed on.
constexpr std::chrono::milliseconds kRedrawInterval{100};

// The live view of one lane while it runs: its diagnostics and the state
// of its transfer, handed to the thread that shows them. Told by the lane's
// thread, read by the main thread.
class LaneView final : public TranscriptListener {
 public:
  explicit LaneView(bool showsProgress) : showsProgress_(showsProgress) {}

  void Heard(const TranscriptLine& line) override {
    if (line.Kind == LineKind::Diagnostic) {
      const std::lock_guard<std::mutex> lock(mutex_);
      diagnostics_.push_back(line.Text);
    }
  }
  bool ShowsProgress() const override { return showsProgress_; }
  void StepProgress(std::string_view) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_ = "verify";  // the one step without a count
  }
  void TransferProgress(std::int64_t sent, std::int64_t total, std::string_view) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_ = std::to_string(total > 0 ? sent * 100 / total : 100) + "%";
    sent_ = sent;
  }

  void Finish(const SequenceOutcome& outcome) {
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

 private:
  const bool showsProgress_;
  mutable std::mutex mutex_;
  std::vector<std::string> diagnostics_;
  std::string state_ = "...";
  std::int64_t sent_ = 0;
};

struct Lane {
  int Index = 0;
  EmulatorLink* Link = nullptr;
  DownloadSettings Settings;
  SparseImageBuffer Image;
  std::unique_ptr<LaneView> View;
  LaneRecord* Record = nullptr;
  std::optional<LaneTrace> Trace;  // the run's trace, each line marked with the lane
};

// The lanes start their emulation together or not at all.
class LaneStartGate final : public StartGate {
 public:
  explicit LaneStartGate(int lanes) : lanes_(lanes) {}

  bool ReadyToStart() override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++ready_;
    changed_.notify_all();
    // A stop request cannot notify (it may come from a signal handler): it is
    // looked at every few milliseconds.
    while (failed_ == 0 && ready_ < lanes_ && StopRequested() == 0) {
      changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return failed_ == 0 && StopRequested() == 0;
  }
  void CannotStart() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++failed_;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const int lanes_;
  int ready_ = 0;
  int failed_ = 0;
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

// The lane's time counts from here: not from when the lanes were split. The
// lane answers to the stop of the call that started it.
void RunLane(Lane& lane, LaneCounter& counter, StopSource* stop) {
  const StopScope scope(stop);
  const LaneClock clock;
  const SequenceOutcome outcome =
      RunDownloadSequence(*lane.Link, lane.Settings, lane.Image, lane.Record->Said);
  FinishLane(*lane.Record, outcome, clock.Seconds());
  lane.View->Finish(outcome);
  counter.Done();
}

std::string LaneName(const Lane& lane) {
  return "lane " + std::to_string(lane.Index) + " (" + lane.Settings.Port.Text + ")";
}

void PassOnDiagnostics(Lane& lane, Transcript& shown) {
  for (const std::string& line : lane.View->TakeDiagnostics()) {
    shown.Diagnostic(LaneName(lane) + ": " + line);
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
    sent += lane.View->Sent();
    total += lane.Image.Length();
    states += "  lane " + std::to_string(lane.Index) + " " + lane.View->State();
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

void SayLaneNotHeld(Transcript& said) {
  said.Boxed("Error: the byte lane could not be held in memory !");
}

ModeResult RunLaneDownloads(const std::vector<EmulatorLink*>& links,
                            const DownloadSettings& settings, const SparseImageBuffer& image,
                            std::uint32_t loadAddress, RunRecord& record,
                            TranscriptListener& shownTo) {
  const int count = static_cast<int>(links.size());
  Transcript shown(&shownTo);
  const bool showProgress = settings.ShowProgress && shownTo.ShowsProgress();
  // The record's lanes are all made before any lane runs: none moves while
  // a lane's thread writes its own.
  record.Lanes.resize(links.size());
  std::vector<Lane> lanes(links.size());
  LaneStartGate gate(count);
  for (int k = 0; k < count; ++k) {
    Lane& lane = lanes[static_cast<std::size_t>(k)];
    lane.Index = k;
    lane.Link = links[static_cast<std::size_t>(k)];
    lane.Settings = settings;
    lane.Settings.Port = lane.Link->Port();
    lane.Settings.Gate = &gate;
    lane.Settings.ImageCrc16.reset();  // each lane's CRC is its own
    if (settings.Trace != nullptr) {
      lane.Trace.emplace(*settings.Trace, k);
      lane.Settings.Trace = &*lane.Trace;
    }
    lane.Record = &record.Lanes[static_cast<std::size_t>(k)];
    lane.Record->Lane = k;
    lane.Record->Port = lane.Settings.Port.Text;
  }
  for (Lane& lane : lanes) {
    if (!ExtractByteLane(image, loadAddress, count, lane.Index, lane.Image,
                         lane.Settings.LoadAddress)) {
      SayLaneNotHeld(shown);
      shown.Star();
      for (LaneRecord& laneRecord : record.Lanes) {
        laneRecord.Result = {ResultSource::Loader, 1};  // none started
      }
      return {ResultSource::Loader, 1};
    }
    lane.View = std::make_unique<LaneView>(showProgress);
    lane.Record->Said.SetListener(lane.View.get());
  }

  LaneCounter counter(count);
  StopSource* const stop = CurrentStopSource();
  std::vector<std::jthread> threads;  // joined when they go, whatever happens here
  for (Lane& lane : lanes) {
    try {
      threads.emplace_back(RunLane, std::ref(lane), std::ref(counter), stop);
    } catch (const std::system_error&) {
      RunLane(lane, counter, stop);  // no thread to be had: this lane runs here, the others go on
    }
  }
  std::optional<std::chrono::steady_clock::time_point> sendingSince;
  for (bool allDone = false; !allDone;) {
    allDone = counter.WaitAllDone(kRedrawInterval);
    for (Lane& lane : lanes) {
      PassOnDiagnostics(lane, shown);
    }
    if (showProgress && !allDone) {
      std::int64_t sent = 0;
      std::int64_t total = 0;
      for (const Lane& lane : lanes) {
        sent += lane.View->Sent();
        total += lane.Image.Length();
      }
      shownTo.TransferProgress(sent, total, CombinedProgress(lanes, sendingSince));
    }
  }
  threads.clear();
  if (showProgress) {
    shownTo.ClearProgress();
  }

  for (Lane& lane : lanes) {
    LaneRecord& done = *lane.Record;
    done.Said.SetListener(nullptr);
    shown.Boxed(ByteLaneLine(count, lane.Index));
    shown.Star();
    for (const TranscriptLine& line : done.Said.Lines()) {
      if (line.Kind != LineKind::Diagnostic) {  // they were shown as they came
        shown.Say(line);
      }
    }
  }
  // The lane that kept the others from starting: the one that failed.
  const LaneRecord* failed = FailedLane(record);
  const Lane* stopper = failed != nullptr ? &lanes[static_cast<std::size_t>(failed->Lane)] : nullptr;
  for (Lane& lane : lanes) {
    LaneRecord& done = *lane.Record;
    SequenceOutcome& outcome = done.Outcome;
    if (outcome.Succeeded()) {
      continue;
    }
    if (outcome.End == SequenceEnd::Held) {
      const std::string why =
          stopper != nullptr ? LaneName(*stopper) + " did not get its data" : "another lane failed";
      outcome.Where = "the emulation was not started: " + why;
      done.Said.Diagnostic(lane.Settings.Port.Text + " not started: " + why +
                           "; no lane started its emulation");
      shown.Diagnostic(LaneName(lane) + " not started: " + why + "; no lane started its emulation");
      continue;
    }
    const std::string failure =
        FailureText(outcome, FailureAdvice(outcome.Link, lane.Settings.Port));
    done.Said.Diagnostic(lane.Settings.Port.Text + " failed: " + failure);
    shown.Diagnostic(LaneName(lane) + " failed: " + failure);
  }
  return failed != nullptr ? failed->Result : ModeResult{};
}

}  // namespace rompush
