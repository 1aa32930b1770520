/*
 * Runs a session's downloads and commands over its links, one call at a time. Open, Download and
 * Command each begin with a Call, which holds callMutex_ to the end and marks the session as
 * running. stateMutex_ is held just long enough to read or change the flags, so Stop gets through
 * while a call runs. Where both locks are needed, callMutex_ is taken first. Close stops the
 * running call, waits for its lock and then releases the links.
 */
#include "app/session.h"

#include <csignal>
#include <utility>

#include "app/lane_downloads.h"
#include "app/single_lane.h"
#include "emulator/failure_text.h"
#include "emulator/open_failure.h"
#include "emulator/report_lines.h"
#include "link/emulator_link.h"

namespace rompush {

// While a call runs: this thread's stops are the session's, and a stop that
// came is forgotten when it ends.
class Session::Call {
 public:
  // The members are set up in the order they are declared, so the call lock is held before this
  // thread's stops become the session's. running_ is set last: a call still waiting for its turn
  // does not count as running.
  explicit Call(Session& session) : session_(session), lock_(session.callMutex_), scope_(&session.stop_) {
    const std::lock_guard<std::mutex> state(session_.stateMutex_);
    session_.running_ = true;
  }
  // This body runs before the members are destroyed, so the call lock is still held and no other
  // call can start in between. Clearing the flag and the stop under one lock means that a Stop
  // either comes before and is forgotten here, or finds nothing running.
  ~Call() {
    const std::lock_guard<std::mutex> state(session_.stateMutex_);
    session_.running_ = false;
    session_.stop_.Clear();
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  Session& session_;
  std::unique_lock<std::mutex> lock_;
  StopScope scope_;
};

Session::Session(PortList ports, const LineSettings& line, bool holdPorts)
    : ports_(std::move(ports)), line_(line) {
  // Links stand in the order of the ports, so one index k names the port, its link and its lane
  // trace.
  for (const PortSpec& port : ports_) {
    links_.push_back(std::make_unique<EmulatorLink>(port, line_));
    links_.back()->Hold(holdPorts);
  }
}

Session::~Session() { Close(); }

ModeResult Session::Open(RunRecord& record) {
  const Call call(*this);
  for (std::size_t k = 0; k < links_.size(); ++k) {
    EmulatorLink& link = *links_[k];
    // The lane is added before the port is opened, to give the transcript a place. It is popped
    // again on success, so the record keeps just the lane that failed.
    LaneRecord& lane = record.Lanes.emplace_back();
    lane.Lane = static_cast<int>(k);
    lane.Port = link.Port().Text;
    const LaneClock clock;
    SequenceOutcome outcome;
    link.SetTranscript(&lane.Said);
    link.SetTrace(TraceOf(k));
    const LinkOutcome opened = Reported(lane.Said, link.OpenPort(), SequenceStep::Open, outcome);
    // Trace and transcript are taken back before the lane can be popped, as the transcript lives
    // inside the lane.
    link.SetTrace(nullptr);
    link.SetTranscript(nullptr);
    if (opened.IsOk()) {
      record.Lanes.pop_back();
      continue;
    }
    if (opened == COMPORT_OPEN_FAILED) {
      SayOpenFailure(lane.Said, link);
    }
    outcome.Where = FailedStep(link, outcome.Link);
    lane.Said.Star();
    FinishLane(lane, outcome, clock.Seconds());
    if (outcome.End != SequenceEnd::Interrupted) {
      lane.Said.Diagnostic(link.Port().Text + " failed: " +
                           FailureText(outcome, FailureAdvice(outcome.Link, link.Port())));
    }
    // Goes over every link, the failed one and those not yet reached included, so no port stays
    // held after a failed Open.
    for (std::size_t other = 0; other < links_.size(); ++other) {
      Release(other);
    }
    return lane.Result;
  }
  return {};
}

void Session::Close() {
  // The stop has to come before the lock: the running call holds callMutex_, and without a stop
  // this would wait until that call ended by itself.
  Stop();
  const std::lock_guard<std::mutex> call(callMutex_);
  for (std::size_t k = 0; k < links_.size(); ++k) {
    Release(k);
  }
  const std::lock_guard<std::mutex> state(stateMutex_);
  closed_ = true;
}

bool Session::Closed() const {
  const std::lock_guard<std::mutex> state(stateMutex_);
  return closed_;
}

void Session::Stop() {
  const std::lock_guard<std::mutex> state(stateMutex_);
  // With no call running, a request would stay in stop_ and stop the next call, since a Call
  // clears it at its end and not at its start.
  if (running_) {
    stop_.Request(SIGINT);
  }
}

void Session::SetTrace(LinkTrace* trace) {
  trace_ = trace;
  laneTraces_.clear();
  if (trace != nullptr && links_.size() > 1) {
    for (std::size_t k = 0; k < links_.size(); ++k) {
      laneTraces_.push_back(std::make_unique<LaneTrace>(*trace, static_cast<int>(k)));
    }
  }
}

LinkTrace* Session::TraceOf(std::size_t k) const {
  // laneTraces_ is filled only for several links, so a single port gets the plain trace, or null
  // when there is none.
  return k < laneTraces_.size() ? laneTraces_[k].get() : trace_;
}

void Session::Release(std::size_t k) {
  EmulatorLink& link = *links_[k];
  link.SetTrace(TraceOf(k));
  link.Release();
  link.SetTrace(nullptr);
}

void Session::ReleaseBroken(const RunRecord& record) {
  for (const LaneRecord& lane : record.Lanes) {
    // An emulator that did not finish a sequence may still wait for the
    // rest of it (data bytes, a block): the next call meets it as a run of
    // the program would, on a port opened anew.
    const SequenceEnd end = lane.Outcome.End;
    const bool broken = end == SequenceEnd::Failed || end == SequenceEnd::Interrupted;
    // The place in the record, not lane.Lane, finds the link: a single port that takes lane 2 of 4
    // is still link 0. The lanes must therefore stand in link order from the start of the record.
    const auto k = static_cast<std::size_t>(&lane - record.Lanes.data());
    if (broken && k < links_.size()) {
      Release(k);
    }
  }
}

ModeResult Session::Download(const DownloadSettings& settings, const SparseImageBuffer& image,
                             const ByteLanes& lanes, RunRecord& record,
                             TranscriptListener& listener) {
  const Call call(*this);
  // Marks where the lanes' lines belong among the run's diagnostics when the report merges them.
  record.LanesSaidAfter = record.Diagnostics.size();
  ModeResult result;
  DownloadSettings traced = settings;
  if (traced.Trace == nullptr) {
    traced.Trace = trace_;  // marked per lane by the lanes' run
  }
  if (links_.size() > 1) {
    std::vector<EmulatorLink*> links;
    for (const std::unique_ptr<EmulatorLink>& link : links_) {
      links.push_back(link.get());
    }
    result = RunLaneDownloads(links, traced, image, settings.LoadAddress, record, listener);
  } else {
    DownloadSettings one = traced;
    // The lane's record and its failure line take the port from the settings, so it has to be the
    // one this link stands for.
    one.Port = links_.front()->Port();
    result = RunOneLane(*links_.front(), one, image, lanes, record, listener);
  }
  ReleaseBroken(record);
  return result;
}

ModeResult Session::Command(const CommandSettings& settings, RunRecord& record,
                            TranscriptListener& listener) {
  const Call call(*this);
  record.LanesSaidAfter = record.Diagnostics.size();
  CommandSettings one = settings;
  one.Port = links_.front()->Port();
  if (one.Trace == nullptr) {
    one.Trace = trace_;
  }
  const ModeResult result = RunCommandLane(*links_.front(), one, record, listener);
  ReleaseBroken(record);
  return result;
}

}  // namespace rompush
