#include "sim_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <vector>

#include "uart_mismatch.h"

namespace rompush::vrxsim {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes waiting to be sent, in order; each not before its time.
struct Pending {
  Clock::time_point Due;
  std::string Bytes;
  bool HangUp = false;
};

// The programs holding the port, as the watch of the slave node counts them.
// The count is rough: the kernel merges two equal events in a row, so two
// opens in a row may count as one.
struct HolderCount {
  enum class Step { kNone, kBegin, kNext };
  bool Connected = false;
  unsigned Holders = 0;
  bool ClosedToNone = false;  // a close left no holder by this count

  // One open or close: kBegin begins a connection, kNext ends the current
  // one and begins the next (an open after a close that left no holder).
  Step Apply(bool open) {
    if (!open) {
      if (Holders > 0) --Holders;
      ClosedToNone = Connected && Holders == 0;
      return Step::kNone;
    }
    if (Connected && !ClosedToNone) {
      ++Holders;
      return Step::kNone;
    }
    const Step step = Connected ? Step::kNext : Step::kBegin;
    Connected = true;
    Holders = 1;
    ClosedToNone = false;
    return step;
  }
};

bool IsOpen(std::uint32_t mask) { return (mask & IN_OPEN) != 0; }

// A connection lasts from a program opening the port to the moment no
// program holds it open any more. Two signals tell that moment; each turn of
// the loop reads the line first and the watch after it:
// - Reading the master fails with EIO exactly when no program holds the port
//   and everything sent has been read: the bytes read so far came before
//   that moment, and whoever opens the port afterwards is the next
//   connection. This is how a connection normally ends.
// - The watch of the slave node shows every open and close in order (the
//   master reports nothing on an open). A program's open is on the watch
//   before it can send, and its close is on the watch before the port is
//   released. When the loop did not run between one program's close and the
//   next one's open, the watch shows a close that left no holder followed by
//   an open: the connection ends there. The bytes read in that turn may then
//   be the next program's, so they go to the next connection; the last
//   program's unread bytes, if it left any, go with them (the only case the
//   loop cannot tell apart).
// Because the watch is read after the line, a program whose open is not on it
// sent nothing that was read. When the line failed with EIO, nobody held the
// port when it was read: a connection the turn's events begin and that still
// holds the port was opened after that read, and the bytes go before it.
//
// The simulator's own moment open of the port (to clear unread replies) is
// read-only: its close is the only one without write access, and the first
// open on the watch after it is taken as its own.
//
// With --lock the simulator holds the slave side itself, the master never
// fails with EIO, and the opens and closes seen on the node are all there
// is to go by.
class Loop {
 public:
  Loop(PtyLine& pty, EmulatorModel& model, TrafficLog& log, const LoopSettings& settings,
       LineFacts& line)
      : pty_(pty), model_(model), log_(log), settings_(settings), line_(line) {}

  bool Setup(std::string& error);
  void Run();

 private:
  void ReadPortEvents();
  bool ReadLine(bool completely, std::string& bytes);
  std::string Sampled(const std::string& bytes, bool fromHost) const;
  void OnTurn(const std::string& bytes, bool gone);
  void OnLockedTurn(const std::string& bytes);
  void Feed(const std::string& bytes);
  void BeginConnection(unsigned holders);
  void EndConnection(const char* how, bool nextOpened = false);
  void MakeReadyForNext(bool nextOpened);
  void PutStaleBytes();
  void Take(const std::uint8_t* data, std::size_t size);
  void Queue(const std::vector<Reply>& replies, Clock::time_point arrived);
  void Push(Clock::time_point due, const std::string& bytes);
  void SendDue();
  void HangUp();
  void LogWire(const char* direction, const char* data, std::size_t size, const char* what = "");
  bool PollTimeout(timespec& timeout) const;

  PtyLine& pty_;
  EmulatorModel& model_;
  TrafficLog& log_;
  const LoopSettings& settings_;
  LineFacts& line_;

  UniqueFd signals_;
  UniqueFd watch_;
  std::deque<std::uint32_t> events_;  // read from the watch, not yet applied
  unsigned ownOpens_ = 0;             // own opens whose event is not read yet
  std::deque<Pending> pending_;
  std::vector<Reply> replies_;
  // On a paced line: when the last character read has arrived, and when the
  // last character queued has gone out.
  Clock::time_point received_{};
  Clock::time_point sent_{};
  HolderCount holders_;
  Clock::time_point connectedAt_ = Clock::now();  // the connection's beginning, for wire lines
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
  // A paced line wakes the loop at each character's time: the kernel's
  // default timer slack (50 µs) would make every wake-up that much late.
  if (settings_.CharTime.count() > 0) prctl(PR_SET_TIMERSLACK, 1UL);
  PutStaleBytes();
  return true;
}

// Appends the watch's events to events_, leaving out the simulator's own
// open and close.
void Loop::ReadPortEvents() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(watch_.Get(), buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t offset = 0; offset < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const std::uint32_t mask = event->mask;
      if (!pty_.Locked() && (mask & IN_CLOSE_NOWRITE) != 0) continue;
      if (IsOpen(mask) && ownOpens_ > 0) {
        --ownOpens_;
        continue;
      }
      if ((mask & (IN_OPEN | IN_CLOSE)) != 0) events_.push_back(mask);
    }
  }
}

// Reads what the host sent: one read in the hot path, or until nothing is
// left. True when the read failed with EIO: nobody holds the port and
// everything sent has been read.
// With --rate-mismatch, the bytes as the other side's UART reads them when
// the host's bit rate is not the line's.
std::string Loop::Sampled(const std::string& bytes, bool fromHost) const {
  if (!settings_.RateMismatch || settings_.LineRate == 0) {
    return bytes;
  }
  const std::uint32_t host = HostBitRate(pty_.Master());
  if (host == 0 || host == settings_.LineRate) {
    return bytes;
  }
  return fromHost ? ReceivedAs(bytes, host, settings_.LineRate)
                  : ReceivedAs(bytes, settings_.LineRate, host);
}

bool Loop::ReadLine(bool completely, std::string& bytes) {
  char buffer[65536];
  while (pty_.IsOpen()) {
    const ssize_t n = read(pty_.Master(), buffer, sizeof buffer);
    if (n > 0) {
      bytes += Sampled(std::string(buffer, static_cast<std::size_t>(n)), /*fromHost=*/true);
      if (!completely && static_cast<std::size_t>(n) < sizeof buffer) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EIO;
  }
  return false;
}

void Loop::OnTurn(const std::string& bytes, bool gone) {
  // Where the bytes go: after the turn's events, or, when nobody held the
  // port as they were read, before a connection the events begin that
  // still holds the port (it was opened after the read).
  std::size_t feedAt = events_.size();
  if (gone) {
    HolderCount count = holders_;
    std::size_t lastBegin = events_.size();
    for (std::size_t i = 0; i < events_.size(); ++i) {
      if (count.Apply(IsOpen(events_[i])) != HolderCount::Step::kNone) lastBegin = i;
    }
    if (lastBegin < events_.size() && !count.ClosedToNone) feedAt = lastBegin;
  }
  for (std::size_t applied = 0; !done_; ++applied) {
    if (applied == feedAt) {
      Feed(bytes);
      if (gone && holders_.Connected && !done_) EndConnection("closed");
      if (done_) return;
    }
    if (events_.empty()) break;
    // Ending a connection reads the watch again and adds to events_.
    const bool open = IsOpen(events_.front());
    events_.pop_front();
    switch (holders_.Apply(open)) {
      case HolderCount::Step::kNone:
        break;
      case HolderCount::Step::kNext:
        EndConnection("closed", /*nextOpened=*/true);
        if (done_) return;
        BeginConnection(1);
        break;
      case HolderCount::Step::kBegin:
        BeginConnection(1);
        break;
    }
  }
}

void Loop::OnLockedTurn(const std::string& bytes) {
  Feed(bytes);
  while (!events_.empty() && !done_) {
    const std::uint32_t mask = events_.front();
    events_.pop_front();
    if (IsOpen(mask) && !holders_.Connected) {
      BeginConnection(1);
    } else if ((mask & IN_CLOSE) != 0 && holders_.Connected) {
      std::string rest;
      ReadLine(true, rest);
      Feed(rest);
      if (holders_.Connected) EndConnection("closed");
    }
  }
}

void Loop::Feed(const std::string& bytes) {
  if (bytes.empty() || !pty_.IsOpen()) return;
  // Bytes with no open seen: a program whose open merged with another.
  if (!holders_.Connected) BeginConnection(0);
  Take(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// holders: the programs known to hold the port (0: one whose open is not on
// the watch yet).
void Loop::BeginConnection(unsigned holders) {
  holders_.Connected = true;
  holders_.Holders = holders;
  holders_.ClosedToNone = false;
  ++line_.Opens;
  bytesAtBegin_ = line_.BytesReceived;
  sessionsAtBegin_ = model_.Sessions();
  ++line_.ConnectionCount;
  line_.Current = ConnectionFacts{};
  connectedAt_ = Clock::now();
  log_.Add("port opened");
}

// "wire 1234 -> 44 31": bytes from the host; "<-" to it.
void Loop::LogWire(const char* direction, const char* data, std::size_t size, const char* what) {
  if (!settings_.RecordWire || !log_.Enabled() || size == 0) return;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string line = "wire " +
                     std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                        Clock::now() - connectedAt_)
                                        .count()) +
                     " " + direction;
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    line += ' ';
    line += kDigits[byte >> 4];
    line += kDigits[byte & 0x0F];
  }
  log_.Add(line + what);
}

void Loop::EndConnection(const char* how, bool nextOpened) {
  holders_.Connected = false;
  holders_.ClosedToNone = false;
  model_.EndSession();
  ConnectionFacts& connection = line_.Current;
  connection.End = how;
  connection.BytesReceived = line_.BytesReceived - bytesAtBegin_;
  if (model_.Sessions() != sessionsAtBegin_) connection.Session = model_.Facts();
  log_.AddConnection(line_.ConnectionCount, connection);
  pending_.clear();
  received_ = sent_ = Clock::time_point{};
  writeBlocked_ = false;
  if (std::strcmp(how, "closed") != 0) return;
  ++line_.Closes;
  log_.Add("port closed");
  if (settings_.ExitAfterClose) {
    done_ = true;
    return;
  }
  MakeReadyForNext(nextOpened);
}

// Clears what the last program left unread and puts the stale bytes back.
// Unless the next program's open ended the connection, a program that holds
// the port by then and whose open is not on the watch (it merged with the
// simulator's own) begins the next connection.
void Loop::MakeReadyForNext(bool nextOpened) {
  if (!pty_.Locked()) ReadPortEvents();  // before the own open: they came first
  if (written_ && pty_.DropUnreadReplies() && !pty_.Locked()) ++ownOpens_;
  written_ = false;
  PutStaleBytes();
  if (nextOpened || pty_.Locked() || pty_.PeerGone()) return;
  ReadPortEvents();
  if (std::none_of(events_.begin(), events_.end(), IsOpen)) BeginConnection(0);
}

void Loop::PutStaleBytes() {
  if (settings_.Stale.empty()) return;
  const ssize_t n = write(pty_.Master(), settings_.Stale.data(), settings_.Stale.size());
  if (n > 0) written_ = true;
  if (n > 0) LogWire("<-", settings_.Stale.data(), static_cast<std::size_t>(n), " (stale)");
  log_.Add("stale \"" + EscapeBytes(settings_.Stale) + "\" on the line");
}

// Unpaced, the replies are due as the bytes are read. On a paced line each
// character arrives one character time after the one before (or after it is
// read, when the line was idle), and the replies to it are due once it has.
void Loop::Take(const std::uint8_t* data, std::size_t size) {
  LogWire("->", reinterpret_cast<const char*>(data), size);
  line_.BytesReceived += size;
  const auto now = Clock::now();
  if (settings_.CharTime.count() == 0) {
    replies_.clear();
    model_.Receive(data, size, replies_);
    Queue(replies_, now);
  } else {
    for (std::size_t i = 0; i < size && !done_; ++i) {
      received_ = std::max(received_, now) + settings_.CharTime;
      replies_.clear();
      model_.Receive(data + i, 1, replies_);
      Queue(replies_, received_);
    }
  }
  SendDue();
}

void Loop::Queue(const std::vector<Reply>& replies, Clock::time_point arrived) {
  for (const Reply& reply : replies) {
    Clock::time_point due = arrived + std::chrono::milliseconds(reply.DelayMs);
    if (!pending_.empty() && pending_.back().Due > due) due = pending_.back().Due;
    if (reply.HangUp) {
      pending_.push_back({std::max(due, sent_), {}, true});
      break;
    } else if (reply.TrickleMs > 0) {
      for (const char byte : reply.Bytes) {
        Push(due, std::string(1, byte));
        due += std::chrono::milliseconds(reply.TrickleMs);
      }
    } else if (reply.PauseMs > 0 && reply.Bytes.size() > 1) {
      Push(due, reply.Bytes.substr(0, 1));
      Push(due + std::chrono::milliseconds(reply.PauseMs), reply.Bytes.substr(1));
    } else if (!reply.Bytes.empty()) {
      Push(due, reply.Bytes);
    }
  }
}

// Bytes to send not before due. On a paced line each character starts once
// the one before it has gone out and reaches the host one character time
// later: it is written then.
void Loop::Push(Clock::time_point due, const std::string& bytes) {
  if (settings_.CharTime.count() == 0) {
    pending_.push_back({due, bytes, false});
    return;
  }
  for (const char byte : bytes) {
    sent_ = std::max(sent_, due) + settings_.CharTime;
    pending_.push_back({sent_, std::string(1, byte), false});
  }
}

void Loop::SendDue() {
  writeBlocked_ = false;
  while (!pending_.empty() && pty_.IsOpen()) {
    const auto now = Clock::now();
    if (pending_.front().Due > now) return;
    if (pending_.front().HangUp) {
      HangUp();
      return;
    }
    // Everything due goes out in one write.
    std::string bytes;
    for (auto it = pending_.begin(); it != pending_.end() && !it->HangUp && it->Due <= now; ++it) {
      bytes += it->Bytes;
    }
    bytes = Sampled(bytes, /*fromHost=*/false);
    const ssize_t n = write(pty_.Master(), bytes.data(), bytes.size());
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
    LogWire("<-", bytes.data(), static_cast<std::size_t>(n));
    for (auto left = static_cast<std::size_t>(n); left > 0;) {
      Pending& next = pending_.front();
      const std::size_t taken = std::min(left, next.Bytes.size());
      next.Bytes.erase(0, taken);
      left -= taken;
      if (next.Bytes.empty()) pending_.pop_front();
    }
    while (!pending_.empty() && !pending_.front().HangUp && pending_.front().Bytes.empty()) {
      pending_.pop_front();
    }
  }
}

void Loop::HangUp() {
  line_.HungUp = true;
  line_.HangUpAfter = model_.BytesTaken();
  log_.Add("hangup after " + std::to_string(line_.HangUpAfter) + " bytes");
  pty_.HangUp();
  if (holders_.Connected) EndConnection("hangup");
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
    const bool watchLine = holders_.Connected || pty_.Locked();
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
    const bool portEvent = polls[1].revents != 0;
    const bool lineEvent = polls[2].revents != 0;
    // The line first, the watch after it (see above). In the hot path one
    // read takes what the host sent; an end or a signal reads everything.
    std::string bytes;
    bool gone = false;
    if (lineEvent || portEvent || signalled) {
      const bool hangUp = (polls[2].revents & (POLLHUP | POLLERR)) != 0;
      gone = ReadLine(hangUp || portEvent || signalled || !watchLine, bytes);
    }
    ReadPortEvents();
    if (pty_.Locked()) {
      OnLockedTurn(bytes);
    } else {
      OnTurn(bytes, gone);
    }
    if (done_) break;
    SendDue();
    if (done_) break;
    if (signalled) {
      signalfd_siginfo info;
      while (read(signals_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        log_.Add("signal " + std::to_string(info.ssi_signo));
      }
      break;
    }
  }
  if (holders_.Connected) EndConnection("open");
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
