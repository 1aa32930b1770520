#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/file_watch.h"

namespace rompush {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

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
    fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~WaitSignals() {
    if (fd_ >= 0) close(fd_);
    if (blocked_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  WaitSignals(const WaitSignals&) = delete;
  WaitSignals& operator=(const WaitSignals&) = delete;
  int Fd() const { return fd_; }
  // Takes the signals that arrived off the pending set, so that unblocking
  // them does not deliver them once more.
  void Take() const {
    signalfd_siginfo info{};
    while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
  }

 private:
  sigset_t set_{};
  sigset_t previous_{};
  bool blocked_ = false;
  int fd_ = -1;
};

std::string SystemText(const std::string& what) { return what + ": " + std::strerror(errno); }

class InotifyWatch : public FileWatch {
 public:
  InotifyWatch(int fd, std::string folder, std::string name)
      : inotify_(fd), folder_(std::move(folder)), name_(std::move(name)) {}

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
    for (;;) {
      const ssize_t n = read(inotify_.Get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return kind;
        error = SystemText("cannot read the changes of " + folder_);
        return EventKind::Broken;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
          error = "the folder " + folder_ + " was removed or moved";
          return EventKind::Broken;
        }
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
          kind = EventKind::Writing;  // something may have happened to the file
          continue;
        }
        if (event->len == 0 || name_ != event->name) continue;
        kind = (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 ? EventKind::Complete
                                                                   : EventKind::Writing;
      }
    }
  }

  Descriptor inotify_;
  std::string folder_;
  std::string name_;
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
  if (inotify_add_watch(fd, folder.c_str(), kFolderEvents) < 0) {
    error = SystemText("cannot watch " + folder);
    return nullptr;
  }
  return watch;
}

}  // namespace rompush
