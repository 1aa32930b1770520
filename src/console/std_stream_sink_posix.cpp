#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/stop_request.h"
#include "console/std_stream_sink.h"

namespace rompush {
namespace {

class StdStreamSink final : public OutputSink {
 public:
  StdStreamSink() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    progressVisible_ = isatty(STDERR_FILENO) == 1;
    // A terminal that knows no escape sequences (TERM=dumb, or none named)
    // has the rest of a longer line overwritten with blanks instead.
    const char* term = std::getenv("TERM");
    escapes_ = term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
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
    if (escapes_) {
      text += "\x1b[K";  // erase what a longer previous line left
    } else if (line.size() < shownLength_) {
      text.append(shownLength_ - line.size(), ' ');
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    shownLength_ = std::max(shownLength_, line.size());
    progressShown_ = true;
  }

  void ClearProgress() override {
    if (progressShown_) {
      // Appended, not prepended: GCC 12 warns about a prepended CR on 32-bit
      // ARM (-Wrestrict, a false positive).
      std::string blank = "\r";
      if (escapes_) {
        blank += "\x1b[K";
      } else {
        blank.append(shownLength_, ' ');
        blank += '\r';
      }
      std::fputs(blank.c_str(), stderr);
      progressShown_ = false;
      shownLength_ = 0;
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
  bool escapes_ = true;         // the terminal takes ESC[K
  std::size_t shownLength_ = 0;  // the longest progress line shown since the last clear
};

}  // namespace

OutputSink& StandardStreams() {
  static StdStreamSink sink;
  return sink;
}

}  // namespace rompush
