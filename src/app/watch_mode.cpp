#include "app/watch_mode.h"

#include <chrono>

#include "app/file_watch.h"
#include "base/stop_request.h"
#include "console/console.h"
#include "console/output_sink.h"

namespace rompush {
namespace {

// Long enough for a linker or an editor to finish with the file.
constexpr std::chrono::milliseconds kQuietTime{200};

}  // namespace

int RunWatching(const std::string& fileName, const std::function<int()>& runOnce) {
  // The watch starts before the first run, so that a rewrite during a run is
  // not missed.
  std::string error;
  const std::unique_ptr<FileWatch> watch = StartFileWatch(fileName, error);
  int status = runOnce();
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
    switch (watch->WaitForRewrite(kQuietTime, announce, error)) {
      case WatchResult::Changed:
        status = runOnce();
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
