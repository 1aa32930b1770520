#include "sim_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <vector>

namespace rompush::vrxsim {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes waiting to be sent, in order; each not before its time.
struct Pending {
  Clock::time_point Due;
  std::string Bytes;
  bool HangUp = false;
};

class Loop {
 public:
  Loop(PtyLine& pty, EmulatorModel& model, TrafficLog& log, const LoopSettings& settings,
       LineFacts& line)
      : pty_(pty), model_(model), log_(log), settings_(settings), line_(line) {}

  bool Setup(std::string& error);
  void Run();

 private:
  void ReadPortEvents();
  void DrainLine(bool completely);
  void Take(const std::uint8_t* data, std::size_t size);
  void Queue(const std::vector<Reply>& replies);
  void SendDue();
  void HangUp();
  int PollTimeout() const;

  PtyLine& pty_;
  EmulatorModel& model_;
  TrafficLog& log_;
  const LoopSettings& settings_;
  LineFacts& line_;

  UniqueFd signals_;
  UniqueFd watch_;
  std::deque<Pending> pending_;
  std::vector<Reply> replies_;
  bool closedNow_ = false;
  bool done_ = false;
  bool writeBlocked_ = false;
};

bool Loop::Setup(std::string& error) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
    error = std::string("sigprocmask: ") + std::strerror(errno);
    return false;
  }
  signals_.Reset(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!signals_.Valid()) {
    error = std::string("signalfd: ") + std::strerror(errno);
    return false;
  }
  // Opening and closing of the slave node tell when the host holds the port.
  watch_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!watch_.Valid() || inotify_add_watch(watch_.Get(), pty_.SlavePath().c_str(),
                                           IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    error = std::string("inotify: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void Loop::ReadPortEvents() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(watch_.Get(), buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t offset = 0; offset < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      if ((event->mask & IN_OPEN) != 0) {
        ++line_.Opens;
        log_.Add("port opened");
      }
      if ((event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0) {
        ++line_.Closes;
        closedNow_ = true;
      }
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

void Loop::DrainLine(bool completely) {
  std::uint8_t buffer[65536];
  while (pty_.IsOpen()) {
    const ssize_t n = read(pty_.Master(), buffer, sizeof buffer);
    if (n > 0) {
      Take(buffer, static_cast<std::size_t>(n));
      if (!completely && static_cast<std::size_t>(n) < sizeof buffer) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // EAGAIN: nothing more for now
  }
}

void Loop::Take(const std::uint8_t* data, std::size_t size) {
  line_.BytesReceived += size;
  replies_.clear();
  model_.Receive(data, size, replies_);
  Queue(replies_);
  SendDue();
}

void Loop::Queue(const std::vector<Reply>& replies) {
  const auto now = Clock::now();
  for (const Reply& reply : replies) {
    Clock::time_point due = now + std::chrono::milliseconds(reply.DelayMs);
    if (!pending_.empty() && pending_.back().Due > due) due = pending_.back().Due;
    if (reply.HangUp) {
      pending_.push_back({due, {}, true});
      break;
    } else if (reply.PauseMs > 0 && reply.Bytes.size() > 1) {
      pending_.push_back({due, reply.Bytes.substr(0, 1), false});
      pending_.push_back(
          {due + std::chrono::milliseconds(reply.PauseMs), reply.Bytes.substr(1), false});
    } else if (!reply.Bytes.empty()) {
      // Consecutive replies due at once go out in one write.
      if (!pending_.empty() && !pending_.back().HangUp && pending_.back().Due == due &&
          due <= now) {
        pending_.back().Bytes += reply.Bytes;
      } else {
        pending_.push_back({due, reply.Bytes, false});
      }
    }
  }
}

void Loop::SendDue() {
  writeBlocked_ = false;
  while (!pending_.empty() && pty_.IsOpen()) {
    Pending& next = pending_.front();
    if (next.Due > Clock::now()) return;
    if (next.HangUp) {
      HangUp();
      return;
    }
    const ssize_t n = write(pty_.Master(), next.Bytes.data(), next.Bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        writeBlocked_ = true;
        return;
      }
      log_.Add(std::string("write failed: ") + std::strerror(errno));
      pending_.pop_front();
      continue;
    }
    next.Bytes.erase(0, static_cast<std::size_t>(n));
    if (next.Bytes.empty()) pending_.pop_front();
  }
}

void Loop::HangUp() {
  pending_.clear();
  line_.HungUp = true;
  line_.HangUpAfter = model_.BytesTaken();
  log_.Add("hangup after " + std::to_string(line_.HangUpAfter) + " bytes");
  pty_.HangUp();
  model_.EndSession();
  done_ = true;
}

int Loop::PollTimeout() const {
  if (pending_.empty() || writeBlocked_) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(pending_.front().Due - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count()) + 1;
}

void Loop::Run() {
  while (!done_) {
    pollfd polls[3] = {
        {signals_.Get(), POLLIN, 0},
        {watch_.Get(), POLLIN, 0},
        {pty_.Master(), static_cast<short>(POLLIN | (writeBlocked_ ? POLLOUT : 0)), 0}};
    if (poll(polls, 3, PollTimeout()) < 0 && errno != EINTR) {
      log_.Add(std::string("poll failed: ") + std::strerror(errno));
      break;
    }
    const bool signalled = polls[0].revents != 0;
    const bool portEvent = polls[1].revents != 0;
    if (portEvent) {
      // Port events first: whatever the host wrote before closing the port
      // is already waiting on the line and is read below, before the close
      // counts.
      ReadPortEvents();
    }
    if (polls[2].revents != 0 || portEvent || signalled) {
      // In the hot path one read takes what the host sent; a close or a
      // signal drains the line completely first.
      DrainLine(portEvent || signalled);
    }
    SendDue();
    if (done_) break;
    if (closedNow_) {
      closedNow_ = false;
      if (line_.Closes >= line_.Opens) {
        model_.EndSession();
        log_.Add("port closed");
        pending_.clear();
        pty_.DropUnreadReplies();
        if (settings_.ExitAfterClose) break;
      }
    }
    if (signalled) {
      signalfd_siginfo info;
      while (read(signals_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        log_.Add("signal " + std::to_string(info.ssi_signo));
      }
      break;
    }
  }
  model_.EndSession();
  line_.Sessions = model_.Sessions();
}

}  // namespace

bool RunLoop(PtyLine& pty, EmulatorModel& model, TrafficLog& log, const LoopSettings& settings,
             LineFacts& line, const std::function<void()>& ready, std::string& error) {
  Loop loop(pty, model, log, settings, line);
  if (!loop.Setup(error)) return false;
  ready();
  loop.Run();
  return true;
}

}  // namespace rompush::vrxsim
