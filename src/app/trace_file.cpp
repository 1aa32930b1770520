/*
 * Writes trace events as lines to a file or to stderr and keeps the reason if that fails. After a
 * failed write the trace goes quiet while the run carries on. RunTrace ties it to a run's record
 * and prints the reason, at once for a failed opening and in its destructor for a failed write.
 */
#include "app/trace_file.h"

#include <utility>

#include "app/trace_line.h"
#include "base/file_open.h"
#include "console/console.h"
#include "link/system_error_text.h"

namespace rompush {
namespace {

constexpr int kStandardError = 2;

std::string WhyNot(std::uint32_t error) {
  if (error == kRefusedTerminal) {
    return "it is a terminal or a serial port, where the trace would go out on the line; give a "
           "file, or --trace - for stderr";
  }
  if (error == kRefusedDevice) {
    return "it is a block device (a disk); give a file";
  }
  return SystemErrorText(error);
}

}  // namespace

TraceFile::TraceFile(const std::string& path) : path_(path) {
  if (path_ == "-") {
    fd_ = kStandardError;
  } else {
    fd_ = OpenFileForWritingAsItGoes(path_, openError_);
    // Only a descriptor opened here is closed later; stderr stays open for the rest of the
    // program.
    ownsFd_ = fd_ >= 0;
  }
  if (fd_ >= 0) {
    // Written without the lock, as no other thread can know the object yet. If this write fails,
    // the trace still counts as open but takes no events.
    line_ = TraceHeader();
    Write();
  }
}

TraceFile::~TraceFile() {
  if (ownsFd_) {
    CloseFileDescriptor(fd_);
  }
}

void TraceFile::Record(const TraceEvent& event) {
  const std::lock_guard<std::mutex> hold(lock_);
  // Stopping at the first error also keeps it: a later write that worked would set writeError_
  // back to 0 and hide the gap.
  if (fd_ < 0 || writeError_ != 0) {
    return;
  }
  line_.clear();
  AppendTraceLine(line_, event);
  Write();
}

void TraceFile::Write() {
  writeError_ = WriteToFile(fd_, line_);
}

std::string TraceFile::Problem() const {
  const std::string name = path_ == "-" ? std::string("stderr") : path_;
  if (fd_ < 0) {
    return "cannot write the trace " + name + ": " + WhyNot(openError_) +
           "; the run went on without it";
  }
  if (writeError_ != 0) {
    return "the trace " + name + " stops early: " + WhyNot(writeError_) +
           "; the run went on without it";
  }
  return {};
}

RunTrace::RunTrace(const std::string& path, RunRecord& record) : record_(record) {
  if (path.empty()) {
    return;
  }
  file_.emplace(path);
  if (file_->IsOpen()) {
    record_.TraceFile = path;
    return;
  }
  std::string problem = file_->Problem();
  PrintDiagnostic(problem);
  record_.Diagnostics.push_back(std::move(problem));
}

RunTrace::~RunTrace() {
  // A failed opening was already told by the constructor, so it is not said twice. The record must
  // outlive this object, which may still add to it here.
  if (!file_ || !file_->IsOpen()) {
    return;
  }
  if (std::string problem = file_->Problem(); !problem.empty()) {
    PrintDiagnostic(problem);
    record_.Diagnostics.push_back(std::move(problem));
  }
}

}  // namespace rompush
