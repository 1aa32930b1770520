#include "serve/emulator_jobs.h"

#include <algorithm>

#include "base/text.h"

namespace rompush {
namespace {

// Jobs kept for the page to read after they ended; the oldest finished
// ones go first.
constexpr std::size_t kJobsKept = 64;

std::string PortKey(const std::string& port) { return ToUpperAscii(port); }

}  // namespace

nlohmann::json FailureRecord(const std::string& mode, const Failure& failure) {
  return {{"mode", mode},
          {"exit_status", failure.ExitStatus},
          {"outcome", failure.Outcome},
          {"step", failure.Step},
          {"result_line", failure.ReportLine},
          {"message", failure.Message},
          {"diagnostics", failure.Diagnostics}};
}

EmulatorJobs::~EmulatorJobs() {
  std::vector<std::thread> threads;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, job] : jobs_) {
      if (job->Thread.joinable()) {
        threads.push_back(std::move(job->Thread));
      }
    }
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
}

std::optional<int> EmulatorJobs::Start(const std::string& kind,
                                       const std::vector<std::string>& ports, JobWork work,
                                       std::string& refusal) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& port : ports) {
    if (std::find(busy_.begin(), busy_.end(), PortKey(port)) != busy_.end()) {
      refusal = port + " is busy with another run from this page; start again when it has ended";
      return std::nullopt;
    }
  }
  // Room for the new one: finished jobs beyond the bound are forgotten.
  for (auto it = jobs_.begin(); jobs_.size() >= kJobsKept && it != jobs_.end();) {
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
  for (const std::string& port : ports) {
    busy_.push_back(PortKey(port));
  }
  Job& started = *job;
  jobs_[started.Id] = std::move(job);
  started.Thread = std::thread([this, &started, work = std::move(work)] {
    nlohmann::json record;
    try {
      record = work(started.Progress);
    } catch (const std::exception& error) {
      record = {{"outcome", "failed"}, {"message", std::string("the run stopped: ") + error.what()}};
    }
    Finish(started, std::move(record));
  });
  return started.Id;
}

void EmulatorJobs::Finish(Job& job, nlohmann::json record) {
  const std::lock_guard<std::mutex> lock(mutex_);
  job.Record = std::move(record);
  job.Finished = true;
  for (const std::string& port : job.Ports) {
    const auto it = std::find(busy_.begin(), busy_.end(), PortKey(port));
    if (it != busy_.end()) {
      busy_.erase(it);
    }
  }
}

nlohmann::json EmulatorJobs::Status(int id) const {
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
          {"done", job.Progress.Done.load()},
          {"total", job.Progress.Total.load()},
          {"record", job.Finished ? job.Record : nlohmann::json(nullptr)}};
}

bool EmulatorJobs::Busy(const std::string& port) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return std::find(busy_.begin(), busy_.end(), PortKey(port)) != busy_.end();
}

}  // namespace rompush
