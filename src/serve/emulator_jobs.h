// The runs the page starts: a download or a command on an emulator, each on
// a thread of its own, on the library's session of that emulator (opened at
// its first run and held, so that later runs and a watch's saves find the
// port as the last one left it) with an observer that hears the report's
// lines, the diagnostics, the progress and the trace as they come. One run
// per emulator at a time: a second one on a busy port is refused with the
// reason.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "rompush/rompush.h"

namespace rompush {

// The work of a run on its session: its record (the report's fields) when it
// ends.
using JobWork = std::function<nlohmann::json(const Emulator& emulator)>;

class EmulatorJobs {
 public:
  EmulatorJobs();
  ~EmulatorJobs();  // stops the runs, waits for them, closes the sessions
  EmulatorJobs(const EmulatorJobs&) = delete;
  EmulatorJobs& operator=(const EmulatorJobs&) = delete;

  // The new run's number, or nothing with the reason in refusal when one of
  // ports is busy with another run.
  std::optional<int> Start(const std::string& kind, const std::vector<std::string>& ports,
                           const LineOptions& line, JobWork work, std::string& refusal);
  // {"id", "kind", "ports", "state": "running"|"done", "done", "total",
  // "report", "diagnostics", "record"} or null for an unknown number.
  nlohmann::json Status(int id) const;
  // The trace of a run's line, one line each; empty when none was heard.
  std::string Trace(int id) const;
  // Stops a run (its session's call); false for an unknown or ended one.
  bool Stop(int id);
  // Closes the session of ports, so that other programs may use them;
  // false while a run uses it or when none is open.
  bool Release(const std::vector<std::string>& ports, std::string& refusal);
  // Whether a port is in use by a run, or held by a session (the name as
  // typed, any case).
  bool Busy(const std::string& port) const;
  bool HeldBySession(const std::string& port) const;

 private:
  struct Job;
  struct Held;
  class JobObserver;

  void Run(Job& job, const JobWork& work);
  std::shared_ptr<Held> SessionFor(const std::vector<std::string>& ports, const LineOptions& line,
                                   Failure& failure);
  void Finish(Job& job, nlohmann::json record);

  mutable std::mutex mutex_;
  std::map<int, std::unique_ptr<Job>> jobs_;
  std::map<std::string, std::shared_ptr<Held>> sessions_;  // by the ports, upper-cased
  std::vector<std::string> busy_;  // ports of running jobs, upper-cased
  int next_ = 1;
};

// The fields of the run report for a lane and for a call that failed.
nlohmann::json LaneRecord(const LaneResult& lane);
nlohmann::json FailureRecord(const std::string& mode, const Failure& failure);

}  // namespace rompush
