/*
 * Runs jobs on emulators in threads of their own and keeps the opened sessions for later jobs.
 * Start marks the ports busy and launches Run, which gets a session from SessionFor, lets its
 * observer write into the job during the work, and ends in Finish, which stores the record and
 * frees the ports. Status, Trace and Stop reach a job by its id meanwhile. mutex_ guards the jobs,
 * the busy list, the session map and the observer's target; opening a port and the work itself go
 * on without it.
 */
#include "serve/emulator_jobs.h"

#include <algorithm>
#include <csignal>

#include "app/exit_status.h"
#include "app/trace_line.h"
#include "base/text.h"

namespace rompush {
namespace {

using Json = nlohmann::json;

// Jobs kept for the page to read after they ended; the oldest finished
// ones go first.
constexpr std::size_t kJobsKept = 64;
// The trace lines a run keeps (a download of 64 KiB by characters makes
// some 200,000); the rest are counted.
constexpr std::size_t kTraceLinesKept = 400000;

// Makes com3 and COM3 the same port. The busy list and the session keys hold names in this form,
// so a lookup must convert its name too.
std::string PortKey(const std::string& port) { return ToUpperAscii(port); }

// The order counts: COM3,COM4 and COM4,COM3 are different keys. SharesAPort finds such overlaps.
std::string SessionKey(const std::vector<std::string>& ports) {
  std::string key;
  for (const std::string& port : ports) {
    key += (key.empty() ? "" : ",") + PortKey(port);
  }
  return key;
}

// Decides whether a held session can serve another run. A setting that is not compared here does
// not cause a reopening, and the run would go on with the old value.
bool SameLine(const LineOptions& a, const LineOptions& b) {
  return a.BitRate == b.BitRate && a.Stop == b.Stop &&
         a.ConfirmationTimeoutMs == b.ConfirmationTimeoutMs && a.TlsCa == b.TlsCa &&
         a.TlsCert == b.TlsCert && a.TlsKey == b.TlsKey;
}

bool SharesAPort(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (const std::string& port : a) {
    for (const std::string& other : b) {
      if (PortKey(port) == PortKey(other)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// Id, Kind, Ports and Line are set before the thread starts and stay as they are, so Run reads
// them without the lock; what changes during the run is shared with the page's calls. The thread
// holds a reference to the job, so it may be erased only when finished and joined.
struct EmulatorJobs::Job {
  int Id = 0;
  std::string Kind;
  std::vector<std::string> Ports;
  LineOptions Line;
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  std::vector<std::string> Report;
  std::vector<std::string> Diagnostics;
  std::vector<std::string> TraceLines;
  std::size_t TraceDropped = 0;
  // Set by Stop and not cleared again. Run reads it before the work, the observer at each word it
  // hears.
  bool StopAsked = false;
  bool Finished = false;
  Json Record;
  // Empty until Run has a session; from then on Stop can reach it through the job.
  std::shared_ptr<EmulatorJobs::Held> Session;
  std::thread Thread;
};

// Hears a session's calls and puts what it hears into the run that uses
// the session now. A stop the page asked for before the call was under way
// (the session stops only a call that runs) is passed on at the call's
// first word.
class EmulatorJobs::JobObserver : public Observer {
 public:
  explicit JobObserver(EmulatorJobs& jobs) : jobs_(jobs) {}
  // Under the jobs' lock.
  void Serve(Job* job, const Emulator* session) {
    // Null until a run is served: what is heard while the port is being opened is dropped.
    job_ = job;
    session_ = session;
  }

  void ReportLine(const std::string& line) override {
    Into([&](Job& job) { job.Report.push_back(line); });
  }
  void Diagnostic(const std::string& line) override {
    Into([&](Job& job) { job.Diagnostics.push_back(line); });
  }
  void Progress(std::int64_t done, std::int64_t total) override {
    Into([&](Job& job) {
      job.Done = done;
      job.Total = total;
    });
  }
  void Trace(const std::string& line) override {
    Into([&](Job& job) {
      // Past the bound only the count grows: 400010 lines leave 400000 kept and a TraceDropped of
      // 10.
      if (job.TraceLines.size() < kTraceLinesKept) {
        job.TraceLines.push_back(line);
      } else {
        ++job.TraceDropped;
      }
    });
  }

 private:
  template <typename Change>
  void Into(Change change) {
    // The session is noted under the lock and stopped after its release. mutex_ is not recursive,
    // so anything the observer heard from within Stop would otherwise block for ever.
    const Emulator* stop = nullptr;
    {
      const std::lock_guard<std::mutex> lock(jobs_.mutex_);
      if (job_ != nullptr) {
        change(*job_);
        stop = job_->StopAsked ? session_ : nullptr;
      }
    }
    if (stop != nullptr) {
      stop->Stop();
    }
  }

  EmulatorJobs& jobs_;
  Job* job_ = nullptr;
  const Emulator* session_ = nullptr;
};

// One emulator's session. The observer outlives the session: it is
// declared first, so it goes last.
struct EmulatorJobs::Held {
  std::vector<std::string> Ports;
  LineOptions Line;
  // Made before the session is opened, since Open is given its address. Behind a pointer, it keeps
  // that address.
  std::unique_ptr<JobObserver> Watcher;
  std::optional<Emulator> Session;
};

// What is missing becomes null and not an empty text or 0: a crc16 of 0 is a checksum, null means
// that there is none.
Json LaneRecord(const LaneResult& lane) {
  return {{"lane", lane.Lane},
          {"port", lane.Port},
          {"outcome", OutcomeName(lane.Outcome)},
          {"step", lane.Step == Step::None ? Json(nullptr) : Json(StepName(lane.Step))},
          {"where", lane.Where.empty() ? Json(nullptr) : Json(lane.Where)},
          {"exit_status", lane.ExitStatus},
          {"result_line", lane.ReportLine},
          {"bytes_total", lane.BytesTotal},
          {"bytes_confirmed", lane.BytesConfirmed},
          {"crc16", lane.Crc16 ? Json(*lane.Crc16) : Json(nullptr)},
          {"seconds", lane.Seconds},
          {"diagnostics", lane.Diagnostics}};
}

Json FailureRecord(const std::string& mode, const Failure& failure) {
  Json lanes = Json::array();
  for (const LaneResult& lane : failure.Lanes) {
    lanes.push_back(LaneRecord(lane));
  }
  return {{"mode", mode},
          {"exit_status", failure.ExitStatus},
          {"outcome", OutcomeName(failure.Outcome)},
          {"step", failure.Step == Step::None ? Json(nullptr) : Json(StepName(failure.Step))},
          {"failed_lane", failure.Lane ? Json(*failure.Lane) : Json(nullptr)},
          {"port", failure.Port},
          {"where", failure.Where.empty() ? Json(nullptr) : Json(failure.Where)},
          {"result_line", failure.ReportLine},
          {"message", failure.Message},
          {"diagnostics", failure.Diagnostics},
          {"lanes", lanes}};
}

EmulatorJobs::EmulatorJobs() = default;

EmulatorJobs::~EmulatorJobs() {
  std::vector<std::thread> threads;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, job] : jobs_) {
      if (!job->Finished && job->Session && job->Session->Session) {
        job->Session->Session->Stop();
      }
      if (job->Thread.joinable()) {
        // Threads of finished jobs are taken too, because destroying a std::thread that is still
        // joinable ends the program.
        threads.push_back(std::move(job->Thread));
      }
    }
  }
  // Joined without the lock: a run needs it to get through Finish, and holding it here would wait
  // for ever.
  for (std::thread& thread : threads) {
    thread.join();
  }
  // No run is left at this point, so no session is closed under one.
  for (auto& [key, held] : sessions_) {
    if (held->Session) {
      held->Session->Close();
    }
  }
}

std::optional<int> EmulatorJobs::Start(const std::string& kind,
                                       const std::vector<std::string>& ports,
                                       const LineOptions& line, JobWork work,
                                       std::string& refusal) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // All ports are checked before anything is changed, so a refusal leaves none of them marked.
  for (const std::string& port : ports) {
    if (std::find(busy_.begin(), busy_.end(), PortKey(port)) != busy_.end()) {
      refusal = port + " is busy with another run from this page; start again when it has ended";
      return std::nullopt;
    }
  }
  // Room for the new one: finished jobs beyond the bound are forgotten.
  for (auto it = jobs_.begin(); jobs_.size() >= kJobsKept && it != jobs_.end();) {
    // Running jobs are passed over. With 64 jobs, the first running and the second finished, the
    // second goes, and 63 end the loop. If all are running, the new one goes beyond the bound.
    if (it->second->Finished) {
      if (it->second->Thread.joinable()) {
        it->second->Thread.join();  // it has returned; the join does not wait
      }
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  auto job = std::make_unique<Job>();
  job->Id = next_++;
  job->Kind = kind;
  job->Ports = ports;
  job->Line = line;
  for (const std::string& port : ports) {
    busy_.push_back(PortKey(port));
  }
  Job& started = *job;
  jobs_[started.Id] = std::move(job);
  // The lock is still held, so the new thread waits at its first lock in SessionFor until its
  // handle is stored in the job.
  started.Thread = std::thread([this, &started, work = std::move(work)] { Run(started, work); });
  return started.Id;
}

std::shared_ptr<EmulatorJobs::Held> EmulatorJobs::SessionFor(const std::vector<std::string>& ports,
                                                             const LineOptions& line,
                                                             Failure& failure) {
  // The run that calls this has its ports marked busy, so no other run is using a session that
  // shares one of them, and closing such a session below interrupts nobody.
  const std::string key = SessionKey(ports);
  std::vector<std::shared_ptr<Held>> closing;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(key);
    // A session on the same ports that is closed or has other settings is not reused; it shares
    // its ports with the request, so the loop below removes it.
    if (it != sessions_.end() && SameLine(it->second->Line, line) && it->second->Session &&
        it->second->Session->IsOpen()) {
      return it->second;
    }
    // Another session holding one of the ports (other line settings, another
    // list of lanes) gives them up first.
    for (auto other = sessions_.begin(); other != sessions_.end();) {
      if (SharesAPort(other->second->Ports, ports)) {
        closing.push_back(other->second);
        other = sessions_.erase(other);
      } else {
        ++other;
      }
    }
  }
  // Must come before Open, which wants the same ports. The lock has been released, so the page's
  // calls do not wait for the closing.
  for (const std::shared_ptr<Held>& held : closing) {
    if (held->Session) {
      held->Session->Close();
    }
  }
  auto held = std::make_shared<Held>();
  held->Ports = ports;
  held->Line = line;
  held->Watcher = std::make_unique<JobObserver>(*this);
  Result<Emulator> opened = Emulator::Open(ports, line, held->Watcher.get());
  if (!opened) {
    // The new Held was not registered yet, so a failed opening leaves nothing in sessions_.
    failure = opened.Error();
    return nullptr;
  }
  held->Session.emplace(std::move(opened.Value()));
  const std::lock_guard<std::mutex> lock(mutex_);
  sessions_[key] = held;
  return held;
}

void EmulatorJobs::Run(Job& job, const JobWork& work) {
  Json record;
  try {
    Failure failure;
    const std::shared_ptr<Held> held = SessionFor(job.Ports, job.Line, failure);
    bool stopped = false;
    if (held) {
      const std::lock_guard<std::mutex> lock(mutex_);
      // Reading StopAsked and setting Session under one lock leaves no gap: an earlier Stop is
      // seen here, a later one finds the session.
      stopped = job.StopAsked;
      job.Session = held;
      held->Watcher->Serve(&job, &*held->Session);
    }
    if (!held) {
      record = FailureRecord(job.Kind, failure);
    } else if (stopped) {
      record = {{"mode", job.Kind},
                {"exit_status", ExitStatusFor({ResultSource::Signal, SIGINT})},
                {"outcome", "interrupted"},
                {"result_line", "interrupted"},
                {"message", "stopped before it began: nothing was sent"},
                {"diagnostics", Json::array({"stopped before it began: nothing was sent"})}};
    } else {
      // Runs without the lock, which the observer takes for each line it hears.
      record = work(*held->Session);
    }
    if (held) {
      const std::lock_guard<std::mutex> lock(mutex_);
      // The session stays for later runs. Once the work has returned, its observer lets go of this
      // job before Finish makes it one that Start may erase.
      held->Watcher->Serve(nullptr, nullptr);
    }
  } catch (const std::exception& error) {
    // An exception that left the thread would end the whole program, so it becomes the record,
    // here without an exit status.
    record = {{"mode", job.Kind},
              {"outcome", "failed"},
              {"message", std::string("the run stopped: ") + error.what()}};
  }
  Finish(job, std::move(record));
}

void EmulatorJobs::Finish(Job& job, Json record) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // What the observer heard is the report as the console prints it, for a
  // failed run too.
  if (!job.Report.empty()) {
    record["report"] = job.Report;
  }
  // Diagnostics that were heard replace those in the record; if none were heard, the record's own
  // stay.
  if (!job.Diagnostics.empty()) {
    record["diagnostics"] = job.Diagnostics;
  }
  record["trace_lines"] = job.TraceLines.size();
  job.Record = std::move(record);
  // Set under the same lock that frees the ports, so a page that reads "done" can start on them at
  // once.
  job.Finished = true;
  for (const std::string& port : job.Ports) {
    const auto it = std::find(busy_.begin(), busy_.end(), PortKey(port));
    // Start added one entry for each port of the list and one is removed for each, so a port named
    // twice comes out even.
    if (it != busy_.end()) {
      busy_.erase(it);
    }
  }
}

Json EmulatorJobs::Status(int id) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) {
    return nullptr;
  }
  const Job& job = *it->second;
  return {{"id", job.Id},
          {"kind", job.Kind},
          {"ports", job.Ports},
          {"state", job.Finished ? "done" : "running"},
          {"done", job.Done},
          {"total", job.Total},
          {"report", job.Report},
          {"diagnostics", job.Diagnostics},
          {"record", job.Finished ? job.Record : Json(nullptr)}};
}

std::string EmulatorJobs::Trace(int id) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) {
    return {};
  }
  // Without lines there is no header either; an unknown id gives the same empty text.
  if (it->second->TraceLines.empty()) {
    return {};
  }
  std::string text = TraceHeader();
  for (const std::string& line : it->second->TraceLines) {
    text += line + "\n";
  }
  if (it->second->TraceDropped > 0) {
    text += "(" + std::to_string(it->second->TraceDropped) + " more lines not kept)\n";
  }
  return text;
}

bool EmulatorJobs::Stop(int id) {
  std::shared_ptr<Held> held;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end() || it->second->Finished) {
      return false;
    }
    // Still opening the port: the run stops as soon as its call begins.
    it->second->StopAsked = true;
    // This shared copy keeps the session alive after the lock is released.
    held = it->second->Session;
  }
  if (held) {
    held->Session->Stop();
  }
  // True means that the stop was asked for, not that the run has ended; Status shows that.
  return true;
}

bool EmulatorJobs::Release(const std::vector<std::string>& ports, std::string& refusal) {
  std::shared_ptr<Held> held;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& port : ports) {
      if (std::find(busy_.begin(), busy_.end(), PortKey(port)) != busy_.end()) {
        refusal = port + " is busy with a run: stop it or wait until it has ended";
        return false;
      }
    }
    // Only the same ports in the same order find the session; sharing one of them is not enough.
    const auto it = sessions_.find(SessionKey(ports));
    if (it == sessions_.end()) {
      refusal = "this page holds no session on " + SessionKey(ports);
      return false;
    }
    held = it->second;
    sessions_.erase(it);
  }
  held->Session->Close();
  return true;
}

bool EmulatorJobs::Busy(const std::string& port) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return std::find(busy_.begin(), busy_.end(), PortKey(port)) != busy_.end();
}

// True between runs as well: a session stays in the map after its run, until Release or SessionFor
// takes it out.
bool EmulatorJobs::HeldBySession(const std::string& port) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, held] : sessions_) {
    if (SharesAPort(held->Ports, {port})) {
      return true;
    }
  }
  return false;
}

}  // namespace rompush
