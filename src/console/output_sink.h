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
  // Removes the progress line, if one is shown.
  virtual void ClearProgress() = 0;
  // Hands everything written so far to its destination.
  virtual void Flush() = 0;
};

// The sink every Print* function writes to: the process's standard streams
// unless a ScopedOutputSink says otherwise.
OutputSink& CurrentOutput();

// Makes sink the current output for its lifetime (tests, previews).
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
