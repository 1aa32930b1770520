// The program's trace of the line (--trace FILE, --trace - for stderr): one
// line per exchange, written as the run goes, one write per line, so that a
// run that hangs or is killed leaves its trace up to its last exchange. The
// file is opened by the report file's rules (base/file_open.h); a trace that
// cannot be written never fails the run: why is said once, when the run ends.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/run_record.h"
#include "link/link_trace.h"

namespace rompush {

class TraceFile final : public LinkTrace {
 public:
  // path "-" is stderr.
  explicit TraceFile(const std::string& path);
  ~TraceFile() override;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  void Record(const TraceEvent& event) override;
  // Why the trace could not be opened or written, for people; empty when
  // all of it was written.
  std::string Problem() const;

 private:
  void Write();  // the line in line_; called with the lock held

  std::string path_;
  int fd_ = -1;
  bool ownsFd_ = false;
  std::uint32_t openError_ = 0;
  std::mutex lock_;  // lanes trace at once
  std::string line_;
  std::uint32_t writeError_ = 0;  // the first failed write; nothing is written after it
};

// The trace of one mode's run: nothing without --trace; otherwise the file,
// named in the run's record, and when the run ends one diagnostic, kept in
// the record too, if it could not be written.
class RunTrace {
 public:
  RunTrace(const std::string& path, RunRecord& record);
  ~RunTrace();
  RunTrace(const RunTrace&) = delete;
  RunTrace& operator=(const RunTrace&) = delete;

  // What the sequences write to; null without a trace.
  LinkTrace* Get() { return file_ && file_->IsOpen() ? &*file_ : nullptr; }

 private:
  RunRecord& record_;
  std::optional<TraceFile> file_;
};

}  // namespace rompush
