// Watch mode: the whole download again whenever the image file is written
// again, until a signal ends the wait.
#pragma once

#include <functional>
#include <string>

namespace rompush {

// Runs runOnce (it returns an exit status), then waits for fileName to be
// rewritten and runs it again, and so on. Returns the status of the last run
// when SIGINT, SIGTERM or SIGHUP arrives while waiting, or when the watch
// cannot go on (a diagnostic says why).
int RunWatching(const std::string& fileName, const std::function<int()>& runOnce);

}  // namespace rompush
