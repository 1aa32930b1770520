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

// A connection lasts from a program opening the port to the moment no
// program holds it open any more. The master side tells that end exactly: it
// reports a hang-up once the last descriptor of the slave side is closed. An
// open that is refused (a second program finds the port locked and closes at
// once) happens while the winner still holds the port, so it never ends the
// winner's connection. The watch of the slave node wakes the loop when the
// port is opened, for the master reports nothing then. Its events count the
// holders only roughly, since the kernel merges two equal events in a row;
// they end a connection only when the hang-up was missed because the next
// program opened the port before the loop ran (a close, then an open). The
// kernel reports a close on the watch before the master's hang-up, so a
// close that left no holder is remembered until the hang-up or the next open
// settles it, also when the two arrive in different turns of the loop.
//
// With --lock the simulator holds the slave side itself, the master never
// reports a hang-up, and the opens and closes seen on the node are all there
// is to go by.
class Loop {
 public:
  Loop(PtyLine& pty, EmulatorModel& model, TrafficLog& log, const LoopSettings& settings,
       LineFacts& line)
      : pty_(pty), model_(model), log_(log), settings_(settings), line_(line) {}

  bool Setup(std::string& error);
  void Run();

 private:
  std::vector<std::uint32_t> ReadPortEvents();
  void OnPortEvents(const std::vector<std::uint32_t>& events);
  void BeginConnection();
  void EndConnection(const char* how);
  void MakeReadyForNext();
  void PutStaleBytes();
  void DrainLine(bool completely);
  void Take(const std::uint8_t* data, std::size_t size);
  void Queue(const std::vector<Reply>& replies);
  void SendDue();
  void HangUp();
  bool PollTimeout(timespec& timeout) const;

  PtyLine& pty_;
  EmulatorModel& model_;
  TrafficLog& log_;
  const LoopSettings& settings_;
  LineFacts& line_;

  UniqueFd signals_;
  UniqueFd watch_;
  std::deque<Pending> pending_;
  std::vector<Reply> replies_;
  bool connected_ = false;
  unsigned holders_ = 0;  // programs holding the port, by the watch's events
  bool closedToNone_ = false;  // a close left no holder by that count; no hang-up since
  std::uint64_t bytesAtBegin_ = 0;
  unsigned sessionsAtBegin_ = 0;
  bool written_ = false;  // bytes went to the line since it was last cleared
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
  watch_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!watch_.Valid() || inotify_add_watch(watch_.Get(), pty_.SlavePath().c_str(),
                                           IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    error = std::string("inotify: ") + std::strerror(errno);
    return false;
  }
  PutStaleBytes();
  return true;
}

std::vector<std::uint32_t> Loop::ReadPortEvents() {
  std::vector<std::uint32_t> events;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(watch_.Get(), buffer, sizeof buffer);
    if (n <= 0) return events;
    for (ssize_t offset = 0; offset < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      events.push_back(event->mask);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

void Loop::OnPortEvents(const std::vector<std::uint32_t>& events) {
  if (pty_.Locked()) {
    for (const std::uint32_t mask : events) {
      if ((mask & IN_OPEN) != 0 && !connected_) {
        BeginConnection();
      } else if ((mask & IN_CLOSE) != 0 && connected_) {
        DrainLine(true);
        if (connected_) EndConnection("closed");
      }
      if (done_) return;
    }
    return;
  }
  // The events only count holders roughly (equal events in a row merge), so
  // a close that leaves none by this count ends nothing by itself: the
  // master's hang-up does. It is missed only when the next program opened
  // the port before the loop ran; then that open follows the close here.
  for (const std::uint32_t mask : events) {
    if ((mask & IN_OPEN) != 0) {
      if (!connected_) {
        BeginConnection();
      } else if (closedToNone_) {
        EndConnection("closed");  // begins the next one: the port is held
        return;
      } else {
        ++holders_;
      }
    } else if ((mask & IN_CLOSE) != 0) {
      if (holders_ > 0) --holders_;
      closedToNone_ = connected_ && holders_ == 0;
    }
  }
  // Merged opens: the port is still held, or the hang-up ends the connection.
  if (closedToNone_) holders_ = 1;
}

void Loop::BeginConnection() {
  connected_ = true;
  holders_ = 1;
  closedToNone_ = false;
  ++line_.Opens;
  bytesAtBegin_ = line_.BytesReceived;
  sessionsAtBegin_ = model_.Sessions();
  ++line_.ConnectionCount;
  line_.Current = ConnectionFacts{};
  log_.Add("port opened");
}

void Loop::EndConnection(const char* how) {
  connected_ = false;
  closedToNone_ = false;
  model_.EndSession();
  ConnectionFacts& connection = line_.Current;
  connection.End = how;
  connection.BytesReceived = line_.BytesReceived - bytesAtBegin_;
  if (model_.Sessions() != sessionsAtBegin_) connection.Session = model_.Facts();
  log_.AddConnection(line_.ConnectionCount, connection);
  pending_.clear();
  writeBlocked_ = false;
  if (std::strcmp(how, "closed") != 0) return;
  ++line_.Closes;
  log_.Add("port closed");
  if (settings_.ExitAfterClose) {
    done_ = true;
    return;
  }
  MakeReadyForNext();
}

// Clears what the last program left unread and puts the stale bytes back;
// a program that opened the port meanwhile starts the next connection.
void Loop::MakeReadyForNext() {
  if (pty_.Locked()) {
    if (written_) pty_.DropUnreadReplies();
    written_ = false;
    PutStaleBytes();
    return;
  }
  // Events queued so far belong to the connection that ended.
  ReadPortEvents();
  bool someoneOpened = false;
  if (written_ && pty_.DropUnreadReplies()) {
    // Our own open and close are on the watch now; an open after ours is not.
    enum { kBeforeOwnOpen, kBeforeOwnClose, kAfter } stage = kBeforeOwnOpen;
    for (const std::uint32_t mask : ReadPortEvents()) {
      if ((mask & IN_OPEN) != 0) {
        if (stage == kBeforeOwnOpen) {
          stage = kBeforeOwnClose;
        } else {
          someoneOpened = true;
        }
      } else if (stage == kBeforeOwnClose) {
        stage = kAfter;
      }
    }
  }
  written_ = false;
  PutStaleBytes();
  // A program holds the port now, or came and went and left its bytes.
  if (someoneOpened || !pty_.PeerGone() || pty_.HasInput()) BeginConnection();
}

void Loop::PutStaleBytes() {
  if (settings_.Stale.empty()) return;
  const ssize_t n = write(pty_.Master(), settings_.Stale.data(), settings_.Stale.size());
  if (n > 0) written_ = true;
  log_.Add("stale \"" + EscapeBytes(settings_.Stale) + "\" on the line");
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
    return;  // EAGAIN: nothing more for now; EIO: the slave side is closed and drained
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
    } else if (reply.TrickleMs > 0) {
      for (const char byte : reply.Bytes) {
        pending_.push_back({due, std::string(1, byte), false});
        due += std::chrono::milliseconds(reply.TrickleMs);
      }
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
    written_ = true;
    next.Bytes.erase(0, static_cast<std::size_t>(n));
    if (next.Bytes.empty()) pending_.pop_front();
  }
}

void Loop::HangUp() {
  line_.HungUp = true;
  line_.HangUpAfter = model_.BytesTaken();
  log_.Add("hangup after " + std::to_string(line_.HangUpAfter) + " bytes");
  pty_.HangUp();
  if (connected_) EndConnection("hangup");
  model_.EndSession();
  done_ = true;
}

// False: wait without a time limit. Otherwise the time until the next reply
// is due, to the nanosecond, so that a short delay is waited out asleep.
bool Loop::PollTimeout(timespec& timeout) const {
  if (pending_.empty() || writeBlocked_) return false;
  const auto left = pending_.front().Due - Clock::now();
  const auto nanos = left <= Clock::duration::zero()
                         ? std::chrono::nanoseconds::zero()
                         : std::chrono::ceil<std::chrono::nanoseconds>(left);
  timeout.tv_sec = static_cast<time_t>(nanos.count() / 1000000000);
  timeout.tv_nsec = static_cast<long>(nanos.count() % 1000000000);
  return true;
}

void Loop::Run() {
  while (!done_) {
    // Without a connection the master reports a hang-up all the time; it is
    // looked at again once the port is opened.
    const bool watchLine = connected_ || pty_.Locked();
    pollfd polls[3] = {{signals_.Get(), POLLIN, 0},
                       {watch_.Get(), POLLIN, 0},
                       {watchLine ? pty_.Master() : -1,
                        static_cast<short>(POLLIN | (writeBlocked_ ? POLLOUT : 0)), 0}};
    timespec timeout{};
    const bool limited = PollTimeout(timeout);
    if (ppoll(polls, 3, limited ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) {
      log_.Add(std::string("poll failed: ") + std::strerror(errno));
      break;
    }
    const bool signalled = polls[0].revents != 0;
    const std::uint64_t connections = line_.ConnectionCount;
    if (polls[1].revents != 0) OnPortEvents(ReadPortEvents());
    if (done_) break;
    // A hang-up seen by poll ends the connection: nobody held the port then.
    // Only when the events began a new connection since is it looked at anew.
    const bool peerGone = connected_ && (polls[2].revents & (POLLHUP | POLLERR)) != 0 &&
                          (line_.ConnectionCount == connections || pty_.PeerGone());
    if ((connected_ || pty_.Locked()) && (polls[2].revents != 0 || signalled)) {
      // In the hot path one read takes what the host sent; the end of a
      // connection or a signal drains the line completely first.
      DrainLine(peerGone || signalled);
    }
    SendDue();
    if (done_) break;
    if (peerGone && connected_) EndConnection("closed");
    if (done_) break;
    if (signalled) {
      // A program that came and went just before the signal still counts.
      if (connected_ && !pty_.Locked() && pty_.PeerGone()) EndConnection("closed");
      signalfd_siginfo info;
      while (read(signals_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        log_.Add("signal " + std::to_string(info.ssi_signo));
      }
      break;
    }
  }
  if (connected_) EndConnection("open");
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
