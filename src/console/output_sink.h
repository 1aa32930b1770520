// The output seam: everything the program shows passes through one sink.
//
// Three channels:
// - the report: the texts of the run (banner, boxed lines, star lines, help),
//   byte for byte; the real sink writes them to stdout;
// - diagnostics: one line each for people, in English; the real sink writes
//   "rompush: " + line to stderr;
// - progress: a status line redrawn in place, shown only where a person
//   watches (the real sink: stderr when it is a terminal).
#pragma once

#include <cstdint>
#include <string_view>

namespace rompush {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Bytes of the report, exactly as given.
  virtual void WriteReport(std::string_view text) = 0;
  // One diagnostic line, without "rompush: " and without a line end.
  virtual void WriteDiagnostic(std::string_view line) = 0;
  // True when a progress line would be seen by anyone.
  virtual bool ShowsProgress() const = 0;
  // Replaces the progress line with this text (no line end).
  virtual void WriteProgress(std::string_view line) = 0;
  // The progress line of a transfer, sent of total bytes so far; a sink that
  // shows the numbers in its own way may use them instead of the line.
  virtual void WriteTransferProgress(std::int64_t sent, std::int64_t total,
                                     std::string_view line) {
    (void)sent;
    (void)total;
    WriteProgress(line);
  }
  // Removes the progress line, if one is shown.
  virtual void ClearProgress() = 0;
  // Hands everything written so far to its destination.
  virtual void Flush() = 0;
};

// The sink every Print* function of this thread writes to: the process's
// standard streams unless a ScopedOutputSink of this thread says otherwise
// (each byte lane of a download runs in a thread with a sink of its own).
OutputSink& CurrentOutput();

// Makes sink the current output of this thread for its lifetime (tests,
// previews, the threads of byte lanes).
class ScopedOutputSink {
 public:
  explicit ScopedOutputSink(OutputSink& sink);
  ~ScopedOutputSink();
  ScopedOutputSink(const ScopedOutputSink&) = delete;
  ScopedOutputSink& operator=(const ScopedOutputSink&) = delete;

 private:
  OutputSink* previous_;
};

}  // namespace rompush
