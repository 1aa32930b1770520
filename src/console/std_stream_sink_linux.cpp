/*
 * Sends the report to stdout, diagnostics and progress to stderr, through one object built on
 * first use. A flag remembers whether a progress line is standing, so that report and diagnostic
 * text erase it before they are written.
 */
#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/std_stream_sink.h"

namespace rompush {
namespace {

class StdStreamSink final : public OutputSink {
 public:
  StdStreamSink() {
    // setvbuf must come before any other operation on stdout, so this object has to exist before
    // anything else prints there.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    progressVisible_ = isatty(STDERR_FILENO) == 1;
  }

  void WriteReport(std::string_view text) override {
    ClearProgress();
    std::fwrite(text.data(), 1, text.size(), stdout);
  }

  void WriteDiagnostic(std::string_view line) override {
    ClearProgress();
    std::fflush(stdout);  // the report so far comes first on a shared terminal
    std::string text = "rompush: ";
    text += line;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
  }

  bool ShowsProgress() const override { return progressVisible_; }

  void WriteProgress(std::string_view line) override {
    if (!progressVisible_) {
      return;
    }
    std::fflush(stdout);
    std::string text = "\r";
    text += line;
    text += "\x1b[K";  // erase what a longer previous line left
    std::fwrite(text.data(), 1, text.size(), stderr);
    progressShown_ = true;
  }

  void ClearProgress() override {
    // The flag is set only when stderr is a terminal, so a redirected stderr gets no escape bytes.
    if (progressShown_) {
      std::fputs("\r\x1b[K", stderr);
      progressShown_ = false;
    }
  }

  void Flush() override {
    std::fflush(stdout);
    std::fflush(stderr);
  }

 private:
  bool progressVisible_ = false;
  bool progressShown_ = false;
};

}  // namespace

OutputSink& StandardStreams() {
  static StdStreamSink sink;
  return sink;
}

}  // namespace rompush
