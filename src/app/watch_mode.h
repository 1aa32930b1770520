// Watch mode: the whole download again whenever the image file is written
// again, until a signal ends the wait.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rompush {

// Runs runOnce (it returns an exit status), then waits for fileName to be
// rewritten and runs it again, and so on; runOnce gets the diagnostics the
// watch said about the save it runs for (an image taken as it is), for the
// run's record. Returns the status of the last run when SIGINT, SIGTERM or
// SIGHUP arrives while waiting, or when the watch cannot go on (a diagnostic
// says why).
int RunWatching(const std::string& fileName,
                const std::function<int(const std::vector<std::string>&)>& runOnce);

}  // namespace rompush
