#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/stop_request.h"
#include "console/std_stream_sink.h"

namespace rompush {
namespace {

class StdStreamSink final : public OutputSink {
 public:
  StdStreamSink() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    progressVisible_ = isatty(STDERR_FILENO) == 1;
    // A report read through a pipe: notice at once when its reader goes away.
    struct stat info {};
    if (fstat(STDOUT_FILENO, &info) == 0 && S_ISFIFO(info.st_mode)) {
      WatchReaderOf(STDOUT_FILENO);
    }
  }

  void WriteReport(std::string_view text) override {
    ClearProgress();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
      ReportWriteFailed();
    }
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
    if (progressShown_) {
      std::fputs("\r\x1b[K", stderr);
      progressShown_ = false;
    }
  }

  void Flush() override {
    if (std::fflush(stdout) != 0) {
      ReportWriteFailed();
    }
    std::fflush(stderr);
  }

 private:
  // Nobody reads the report any more (SIGPIPE is ignored, the write says
  // EPIPE): the run stops as on SIGPIPE instead of carrying on unseen.
  static void ReportWriteFailed() {
    if (errno == EPIPE) {
      RequestStop(SIGPIPE);
    }
    std::clearerr(stdout);
  }

  bool progressVisible_ = false;
  bool progressShown_ = false;
};

}  // namespace

OutputSink& StandardStreams() {
  static StdStreamSink sink;
  return sink;
}

}  // namespace rompush
