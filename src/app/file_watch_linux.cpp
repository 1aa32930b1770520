#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/file_watch.h"
#include "base/unique_fd.h"
#include "console/console.h"
#include "console/output_sink.h"

namespace rompush {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;
// A folder above the file's while that is missing: a folder appearing in it.
constexpr std::uint32_t kAncestorEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// SIGINT, SIGTERM and SIGHUP are blocked while it exists and arrive on a
// descriptor instead; the previous mask comes back when it goes. Signal
// handling outside the wait is left as it was.
class WaitSignals {
 public:
  WaitSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGHUP);
    blocked_ = pthread_sigmask(SIG_BLOCK, &set_, &previous_) == 0;
    fd_.Reset(signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK));
  }
  ~WaitSignals() {
    fd_.Reset();
    if (blocked_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  WaitSignals(const WaitSignals&) = delete;
  WaitSignals& operator=(const WaitSignals&) = delete;
  int Fd() const { return fd_.Get(); }
  // Takes the signals that arrived off the pending set, so that unblocking
  // them does not deliver them once more.
  void Take() const {
    signalfd_siginfo info{};
    while (read(fd_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
  }

 private:
  sigset_t set_{};
  sigset_t previous_{};
  bool blocked_ = false;
  UniqueFd fd_;
};

std::string SystemText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The nearest folder that exists among folder and those above it ("." and
// "/" end the walk).
std::string NearestExistingFolder(std::string folder) {
  for (;;) {
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return folder;
    }
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) {
      return ".";
    }
    if (slash == 0) {
      return "/";
    }
    folder.resize(slash);
  }
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Watches the file's folder for the file. When the folder goes (make clean),
// it says so once and watches the nearest folder above that still exists,
// moving down again as the folders come back, until the file's own folder is
// watched again; a file found there then counts as written.
class InotifyWatch : public FileWatch {
 public:
  InotifyWatch(int fd, std::string folder, std::string name)
      : inotify_(fd), folder_(std::move(folder)), name_(std::move(name)) {}

  // Watches the file's folder or, while it is missing, the nearest one above.
  // False with error set when no folder can be watched.
  bool Rewatch(std::string& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (wd_ >= 0) {
        inotify_rm_watch(inotify_.Get(), wd_);
        wd_ = -1;
      }
      watched_ = NearestExistingFolder(folder_);
      const bool own = watched_ == folder_;
      wd_ = inotify_add_watch(inotify_.Get(), watched_.c_str(),
                              own ? kFolderEvents : kAncestorEvents);
      // A folder below that came back between the look and the watch
      // would send this watch nothing: look again.
      if (wd_ >= 0 && (own || NearestExistingFolder(folder_) == watched_)) {
        return true;
      }
      if (wd_ >= 0) {
        continue;
      }
      if (errno != ENOENT && errno != ENOTDIR) {
        break;
      }
      // Removed between the look and the watch: look again.
    }
    error = SystemText("cannot watch " + watched_);
    return false;
  }

  bool WatchesOwnFolder() const { return watched_ == folder_; }

  WatchResult WaitForRewrite(std::chrono::milliseconds quiet, const std::function<void()>& announce,
                             std::string& error) override {
    const WaitSignals signals;
    if (signals.Fd() < 0) {
      error = SystemText("cannot wait for signals");
      return WatchResult::Failed;
    }
    announce();
    bool seen = false;      // the file was touched
    bool complete = false;  // ... and its last event left it closed
    Clock::time_point last{};
    for (;;) {
      int timeout = -1;
      if (seen) {
        const auto needed = complete ? quiet : quiet * 10;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(last + needed - Clock::now());
        if (left.count() <= 0) {
          return WatchResult::Changed;
        }
        timeout = static_cast<int>(left.count());
      }
      pollfd polls[2] = {{inotify_.Get(), POLLIN, 0}, {signals.Fd(), POLLIN, 0}};
      const int ready = poll(polls, 2, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        error = SystemText("cannot wait for " + folder_);
        return WatchResult::Failed;
      }
      if ((polls[1].revents & POLLIN) != 0) {
        signals.Take();
        return WatchResult::Interrupted;
      }
      if ((polls[0].revents & POLLIN) != 0) {
        const EventKind kind = ReadEvents(error);
        if (kind == EventKind::Broken) {
          return WatchResult::Failed;
        }
        if (kind != EventKind::None) {
          seen = true;
          complete = kind == EventKind::Complete;
          last = Clock::now();
        }
      }
    }
  }

 private:
  enum class EventKind { None, Writing, Complete, Broken };

  // The kind of the last event for the file among those waiting.
  EventKind ReadEvents(std::string& error) {
    alignas(inotify_event) char buffer[16 * 1024];
    EventKind kind = EventKind::None;
    bool moved = false;  // the watched folder went, or one appeared below it
    for (;;) {
      const ssize_t n = read(inotify_.Get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno != EAGAIN && errno != EINTR) {
          error = SystemText("cannot read the changes of " + watched_);
          return EventKind::Broken;
        }
        break;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
          kind = EventKind::Writing;  // something may have happened to the file
          moved = true;
          continue;
        }
        if (event->wd != wd_) continue;  // a watch given up already
        if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
          moved = true;
          continue;
        }
        if (!WatchesOwnFolder()) {
          moved = true;  // a folder on the way down may have come back
          continue;
        }
        if (event->len == 0 || name_ != event->name) continue;
        kind = (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 ? EventKind::Complete
                                                                   : EventKind::Writing;
      }
    }
    if (!moved) {
      return kind;
    }
    const bool wasOwn = WatchesOwnFolder();
    if (!Rewatch(error)) {
      return EventKind::Broken;
    }
    if (wasOwn && !WatchesOwnFolder()) {
      PrintDiagnostic("--watch: the folder " + folder_ + " is gone; waiting for it and " + name_ +
                      " to come back (watching " + watched_ + ")");
      CurrentOutput().Flush();
      return kind;
    }
    // Back in the file's folder: a file already there was written meanwhile.
    if (!wasOwn && WatchesOwnFolder() && FileExists(folder_ + "/" + name_)) {
      return EventKind::Complete;
    }
    return kind;
  }

  UniqueFd inotify_;
  std::string folder_;   // the file's folder
  std::string name_;     // the file's name in it
  std::string watched_;  // the folder watched now: folder_, or one above it while it is missing
  int wd_ = -1;
};

}  // namespace

std::unique_ptr<FileWatch> StartFileWatch(const std::string& fileName, std::string& error) {
  const std::size_t slash = fileName.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : fileName.substr(0, slash);
  const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) {
    error = SystemText("cannot watch " + folder);
    return nullptr;
  }
  auto watch = std::make_unique<InotifyWatch>(fd, folder, name);
  if (!watch->Rewatch(error)) {
    return nullptr;
  }
  return watch;
}

}  // namespace rompush
