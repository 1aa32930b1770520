#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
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

// Whether a process holds the file open for writing: its descriptors in
// /proc (those of processes that cannot be looked at, another user's, are
// not counted).
bool HeldOpenForWriting(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) {
    return false;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"), closedir);
  if (!processes) {
    return false;
  }
  while (const dirent* process = readdir(processes.get())) {
    if (process->d_name[0] < '1' || process->d_name[0] > '9') {
      continue;
    }
    const std::string base = std::string("/proc/") + process->d_name;
    const std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir((base + "/fd").c_str()), closedir);
    if (!fds) {
      continue;
    }
    while (const dirent* fd = readdir(fds.get())) {
      struct stat open {};
      if (fd->d_name[0] == '.' || stat((base + "/fd/" + fd->d_name).c_str(), &open) != 0 ||
          open.st_dev != file.st_dev || open.st_ino != file.st_ino) {
        continue;
      }
      std::ifstream info(base + "/fdinfo/" + fd->d_name);
      std::string key;
      std::string flags;
      while (info >> key >> flags && key != "flags:") {
      }
      if (key == "flags:" && (std::strtoul(flags.c_str(), nullptr, 8) & O_ACCMODE) != O_RDONLY) {
        return true;
      }
    }
  }
  return false;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// A name to watch for: its folder, or while that is missing the nearest
// folder above it that exists.
struct WatchedName {
  std::string Folder;   // the name's folder
  std::string Name;     // the name in it
  std::string Watched;  // the folder watched now: Folder, or one above it while it is missing
  int Wd = -1;

  bool WatchesOwnFolder() const { return Watched == Folder; }
  std::string Path() const { return Folder + "/" + Name; }
};

WatchedName NameOf(const std::string& fileName) {
  const std::size_t slash = fileName.rfind('/');
  WatchedName watched;
  watched.Folder = slash == std::string::npos ? std::string(".")
                   : slash == 0               ? std::string("/")
                                              : fileName.substr(0, slash);
  watched.Name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  return watched;
}

// The file a symbolic link leads to, when the name is one; nothing
// otherwise. A target that is not there (yet) is the name the link holds,
// taken from the link's folder when it is relative, so that its folder can
// be waited for.
std::optional<std::string> LinkTarget(const std::string& fileName) {
  struct stat info {};
  if (lstat(fileName.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    return std::nullopt;
  }
  char resolved[PATH_MAX];
  if (realpath(fileName.c_str(), resolved) != nullptr) {
    return std::string(resolved);
  }
  char held[PATH_MAX];
  const ssize_t length = readlink(fileName.c_str(), held, sizeof held - 1);
  if (length <= 0) {
    return std::nullopt;
  }
  const std::string target(held, static_cast<std::size_t>(length));
  const std::size_t slash = fileName.rfind('/');
  if (target[0] == '/' || slash == std::string::npos) {
    return target;
  }
  return fileName.substr(0, slash + 1) + target;
}

// Watches the file's folder for the file; when the file's name is a symbolic
// link, the folder of the file it leads to as well, so that a rebuild of the
// target counts, and a link pointed elsewhere is followed to its new target.
// When a folder goes (make clean), it says so once and watches the nearest
// folder above that still exists, moving down again as the folders come
// back, until the name's own folder is watched again; a file found there
// then counts as written.
class InotifyWatch : public FileWatch {
 public:
  InotifyWatch(int fd, std::string fileName)
      : inotify_(fd), fileName_(std::move(fileName)), link_(NameOf(fileName_)) {}

  // Watches the names' folders; false with error set when one cannot be watched.
  bool Start(std::string& error) { return Rewatch(link_, error) && FollowLink(error); }

  WatchResult WaitForRewrite(std::chrono::milliseconds quiet, const std::function<void()>& announce,
                             std::string& error,
                             std::optional<std::chrono::milliseconds> limit) override {
    const WaitSignals signals;
    if (signals.Fd() < 0) {
      error = SystemText("cannot wait for signals");
      return WatchResult::Failed;
    }
    announce();
    bool seen = false;      // the file was touched
    bool complete = false;  // ... and its last event left it closed
    bool held = false;      // ... quiet, but a writer holds it open
    bool toldHeld = false;  // "still open for writing" was said
    Clock::time_point last{};
    const Clock::time_point giveUp = Clock::now() + limit.value_or(std::chrono::milliseconds(0));
    for (;;) {
      int timeout = -1;
      if (!seen && limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
        if (left.count() <= 0) {
          return WatchResult::TimedOut;
        }
        timeout = static_cast<int>(left.count());
      }
      if (seen && held) {
        timeout = -1;  // its writer's close (or another write) is the next event
      } else if (seen) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(last + quiet - Clock::now());
        if (left.count() <= 0) {
          // Quiet, but its last event left it open: taken once no writer
          // holds it open any more (a writer that stalls is waited for).
          if (complete || !HeldOpenForWriting(fileName_)) {
            return WatchResult::Changed;
          }
          if (!toldHeld) {
            toldHeld = true;
            PrintDiagnostic("--watch: " + fileName_ +
                            " is still open for writing: waiting until its writer closes it");
            CurrentOutput().Flush();
          }
          held = true;
          continue;
        }
        timeout = static_cast<int>(left.count());
      }
      pollfd polls[2] = {{inotify_.Get(), POLLIN, 0}, {signals.Fd(), POLLIN, 0}};
      const int ready = poll(polls, 2, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        error = SystemText("cannot wait for " + link_.Folder);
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
          held = false;
          complete = kind == EventKind::Complete;
          last = Clock::now();
        }
      }
    }
  }

 private:
  enum class EventKind { None, Writing, Complete, Broken };

  // A folder may be watched for both names: its watch goes only when neither needs it.
  void Unwatch(WatchedName& name) {
    if (name.Wd >= 0) {
      const WatchedName& other = &name == &link_ ? target_.value_or(WatchedName{}) : link_;
      if (other.Wd != name.Wd) {
        inotify_rm_watch(inotify_.Get(), name.Wd);
      }
      name.Wd = -1;
    }
  }

  // Watches the name's folder or, while it is missing, the nearest one above.
  // False with error set when no folder can be watched.
  bool Rewatch(WatchedName& name, std::string& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      Unwatch(name);
      name.Watched = NearestExistingFolder(name.Folder);
      const bool own = name.WatchesOwnFolder();
      // Added to what the folder is watched for already: the link and its
      // target may share a folder, one in it, the other waiting above.
      name.Wd = inotify_add_watch(inotify_.Get(), name.Watched.c_str(),
                                  (own ? kFolderEvents : kAncestorEvents) | IN_MASK_ADD);
      // A folder below that came back between the look and the watch
      // would send this watch nothing: look again.
      if (name.Wd >= 0 && (own || NearestExistingFolder(name.Folder) == name.Watched)) {
        return true;
      }
      if (name.Wd >= 0) {
        continue;
      }
      if (errno != ENOENT && errno != ENOTDIR) {
        break;
      }
      // Removed between the look and the watch: look again.
    }
    error = SystemText("cannot watch " + name.Watched);
    return false;
  }

  // The link's target now: watched beside the link, or no more when the name
  // is no link (or leads nowhere) any more.
  bool FollowLink(std::string& error) {
    const std::optional<std::string> target = LinkTarget(fileName_);
    if (target && target_ && target_->Path() == NameOf(*target).Path()) {
      return true;
    }
    if (target_) {
      Unwatch(*target_);
      target_.reset();
    }
    if (!target) {
      return true;
    }
    target_ = NameOf(*target);
    return Rewatch(*target_, error);
  }

  // What the event means for one of the names; moved: a folder of its went,
  // or one appeared below the folder watched in its place.
  static EventKind KindFor(const WatchedName& name, const inotify_event& event, bool& moved) {
    if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
      moved = true;
      return EventKind::None;
    }
    if (!name.WatchesOwnFolder()) {
      moved = true;  // a folder on the way down may have come back
      return EventKind::None;
    }
    if (event.len == 0 || name.Name != event.name) {
      return EventKind::None;
    }
    return (event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 ? EventKind::Complete
                                                              : EventKind::Writing;
  }

  // After a folder of the name went or came back: watched anew, and said
  // once when its own folder is gone. A file found in its folder again counts
  // as written.
  EventKind Rewatched(WatchedName& name, EventKind kind, std::string& error) {
    const bool wasOwn = name.WatchesOwnFolder();
    if (!Rewatch(name, error)) {
      return EventKind::Broken;
    }
    if (wasOwn && !name.WatchesOwnFolder()) {
      PrintDiagnostic("--watch: the folder " + name.Folder + " is gone; waiting for it and " +
                      name.Name + " to come back (watching " + name.Watched + ")");
      CurrentOutput().Flush();
      return kind;
    }
    if (!wasOwn && name.WatchesOwnFolder() && FileExists(name.Path())) {
      return EventKind::Complete;
    }
    return kind;
  }

  // The kind of the last event for the file among those waiting.
  EventKind ReadEvents(std::string& error) {
    alignas(inotify_event) char buffer[16 * 1024];
    EventKind kind = EventKind::None;
    bool linkMoved = false;
    bool targetMoved = false;
    bool linkTouched = false;  // the name itself changed: it may lead elsewhere now
    for (;;) {
      const ssize_t n = read(inotify_.Get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno != EAGAIN && errno != EINTR) {
          error = SystemText("cannot read the changes of " + link_.Watched);
          return EventKind::Broken;
        }
        break;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
          kind = EventKind::Writing;  // something may have happened to the file
          linkMoved = targetMoved = linkTouched = true;
          continue;
        }
        if (event->wd == link_.Wd) {
          if (const EventKind k = KindFor(link_, *event, linkMoved); k != EventKind::None) {
            kind = k;
            linkTouched = true;
          }
        }
        if (target_ && event->wd == target_->Wd) {
          if (const EventKind k = KindFor(*target_, *event, targetMoved); k != EventKind::None) {
            kind = k;
          }
        }
      }
    }
    if (linkMoved) {
      kind = Rewatched(link_, kind, error);
    }
    if (kind != EventKind::Broken && targetMoved && target_) {
      kind = Rewatched(*target_, kind, error);
    }
    if (kind != EventKind::Broken && (linkTouched || linkMoved) && !FollowLink(error)) {
      return EventKind::Broken;
    }
    // A link made anew is whole at once: there is nothing to wait for. One
    // that leads to no file yet is no save: its target is waited for.
    if (linkTouched && target_ && !FileExists(fileName_)) {
      PrintDiagnostic("--watch: " + fileName_ + " leads to " + target_->Path() +
                      ", which is not there yet: waiting for it");
      CurrentOutput().Flush();
      return EventKind::None;
    }
    if (kind == EventKind::Writing && linkTouched && target_) {
      kind = EventKind::Complete;
    }
    return kind;
  }

  UniqueFd inotify_;
  std::string fileName_;                // as given
  WatchedName link_;                    // the name as given (a link or the file itself)
  std::optional<WatchedName> target_;   // the file a link leads to
};

}  // namespace

std::unique_ptr<FileWatch> StartFileWatch(const std::string& fileName, std::string& error) {
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) {
    error = SystemText("cannot watch " + NameOf(fileName).Folder);
    return nullptr;
  }
  auto watch = std::make_unique<InotifyWatch>(fd, fileName);
  if (!watch->Start(error)) {
    return nullptr;
  }
  return watch;
}

}  // namespace rompush
