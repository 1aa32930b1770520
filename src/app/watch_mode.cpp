#include "app/watch_mode.h"

#include <chrono>
#include <string>
#include <vector>

#include "app/file_watch.h"
#include "base/stop_request.h"
#include "image/image_completeness.h"
#include "console/console.h"
#include "console/output_sink.h"

namespace rompush {
namespace {

// Long enough for a linker or an editor to finish with the file.
constexpr std::chrono::milliseconds kQuietTime{200};
// A saved image that does not look whole is still being written, unless
// nothing more happens to it for this long: some producers never write an
// end record.
constexpr std::chrono::milliseconds kUnfinishedWait{3000};

// After a save: waits while the image does not look whole (no end record, an
// ELF file shorter than its headers), for its next change or at most
// kUnfinishedWait of quiet; then it is taken as it is, with a diagnostic
// (also kept in notes, for the run's record).
WatchResult WaitUntilWhole(FileWatch& watch, const std::string& fileName, std::string& error,
                           std::vector<std::string>& notes) {
  for (;;) {
    const ImageEnd end = ImageEndOf(fileName);
    if (end == ImageEnd::Whole) {
      return WatchResult::Changed;
    }
    const std::string what =
        end == ImageEnd::NoEndRecord ? " has no end record" : " is shorter than its ELF headers say";
    const auto announce = [&] {
      PrintDiagnostic(fileName + what + " yet: waiting for the rest of it");
      CurrentOutput().Flush();
    };
    const WatchResult next = watch.WaitForRewrite(kQuietTime, announce, error, kUnfinishedWait);
    if (next == WatchResult::TimedOut) {
      notes.push_back(fileName + what + " and did not change for " +
                      std::to_string(kUnfinishedWait.count() / 1000) +
                      " s: loaded as it is (some producers never write an end record)");
      PrintDiagnostic(notes.back());
      return WatchResult::Changed;
    }
    if (next != WatchResult::Changed) {
      return next;
    }
  }
}

}  // namespace

int RunWatching(const std::string& fileName,
                const std::function<int(const std::vector<std::string>&)>& runOnce) {
  // The watch starts before the first run, so that a rewrite during a run is
  // not missed.
  std::string error;
  const std::unique_ptr<FileWatch> watch = StartFileWatch(fileName, error);
  int status = runOnce({});
  CurrentOutput().Flush();
  if (StopRequested() != 0) {
    return status;  // stopped during the run: the watch ends with it
  }
  if (!watch) {
    PrintDiagnostic("--watch: " + error);
    return status;
  }
  for (;;) {
    const auto announce = [&fileName] {
      PrintDiagnostic("waiting for " + fileName + " to be written again (Ctrl-C ends)");
      CurrentOutput().Flush();
    };
    WatchResult result = watch->WaitForRewrite(kQuietTime, announce, error);
    std::vector<std::string> notes;
    if (result == WatchResult::Changed) {
      result = WaitUntilWhole(*watch, fileName, error, notes);
    }
    switch (result) {
      case WatchResult::TimedOut:  // no limit was given
      case WatchResult::Changed:
        status = runOnce(notes);
        CurrentOutput().Flush();
        if (StopRequested() != 0) {
          return status;
        }
        break;
      case WatchResult::Interrupted:
        return status;
      case WatchResult::Failed:
        PrintDiagnostic("--watch: " + error);
        return status;
    }
  }
}

}  // namespace rompush
