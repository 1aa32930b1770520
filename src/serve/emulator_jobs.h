// The runs the page starts: a download or a command on an emulator's ports,
// each on a thread of its own, made of the library's calls. One run per
// port at a time: a second one on a busy port is refused with the reason.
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

// What a run reports while it goes on: bytes confirmed of the total.
struct JobProgress {
  std::atomic<std::int64_t> Done{0};
  std::atomic<std::int64_t> Total{0};
};

// The work of a run: its record (the report's fields) when it ends.
using JobWork = std::function<nlohmann::json(JobProgress& progress)>;

class EmulatorJobs {
 public:
  EmulatorJobs() = default;
  ~EmulatorJobs();  // waits for the runs (a stop request ends them first)
  EmulatorJobs(const EmulatorJobs&) = delete;
  EmulatorJobs& operator=(const EmulatorJobs&) = delete;

  // The new run's number, or nothing with the reason in refusal when one of
  // ports is busy with another run.
  std::optional<int> Start(const std::string& kind, const std::vector<std::string>& ports,
                           JobWork work, std::string& refusal);
  // {"id", "kind", "ports", "state": "running"|"done", "done", "total",
  // "record"} or null for an unknown number.
  nlohmann::json Status(int id) const;
  // Whether a port is in use by a run (the name as typed, any case).
  bool Busy(const std::string& port) const;

 private:
  struct Job {
    int Id = 0;
    std::string Kind;
    std::vector<std::string> Ports;
    JobProgress Progress;
    bool Finished = false;
    nlohmann::json Record;
    std::thread Thread;
  };

  void Finish(Job& job, nlohmann::json record);

  mutable std::mutex mutex_;
  std::map<int, std::unique_ptr<Job>> jobs_;
  std::vector<std::string> busy_;  // ports of running jobs, upper-cased
  int next_ = 1;
};

// The record of a call that failed, with the report's field names: the
// outcome, step, report line and diagnostics, the exit status.
nlohmann::json FailureRecord(const std::string& mode, const Failure& failure);

}  // namespace rompush
