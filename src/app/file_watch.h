// Waiting until a file is written again: the edit-build-load loop of watch
// mode. The platform back end watches the file's folder, so that a file
// replaced by rename or created anew counts as well.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rompush {

enum class WatchResult {
  Changed,      // written again and quiet since
  Interrupted,  // SIGINT, SIGTERM or SIGHUP arrived while waiting
  Failed,       // the watch broke (the folder went away, ...); error tells why
  TimedOut,     // nothing happened to the file within the wait's limit
};

class FileWatch {
 public:
  virtual ~FileWatch() = default;
  // Waits until the file has been written (closed after writing, moved into
  // place or created) and then nothing has happened to it for quiet. A file
  // whose last change left it open counts only once no writer holds it open
  // (a writer that stalls is waited for, however long, said once). Changes since the watch began or since the last wait count.
  // announce is called once the wait has taken over the signals, so that a
  // Ctrl-C right after the announcement ends the wait and not the program.
  // With a limit, a wait in which nothing happened to the file for that
  // long ends as TimedOut.
  virtual WatchResult WaitForRewrite(std::chrono::milliseconds quiet,
                                     const std::function<void()>& announce, std::string& error,
                                     std::optional<std::chrono::milliseconds> limit = {}) = 0;
};

// Begins watching fileName; nullptr with error set when the folder cannot be
// watched.
std::unique_ptr<FileWatch> StartFileWatch(const std::string& fileName, std::string& error);

}  // namespace rompush
