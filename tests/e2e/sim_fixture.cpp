/*
 * Runs the simulator vrxsim and the rompush binary as separate processes for the end-to-end tests
 * and gathers what both leave behind. SimHarness starts a SimProcess, learns its port name from
 * the first line of stdout and puts that name in place of {PORT} in rompush's arguments. Finish
 * must come after the runs, since it ends the simulator and then reads the record and the saved
 * image from the harness's folder. HostPort and PortCloseWatch go to the same pseudo-terminal
 * directly, one to exchange bytes with it, the other to count its closes through inotify. The
 * remaining functions make port names in transcripts comparable and build input data.
 */
#include "sim_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace rompush::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The inner width of a boxed transcript line: "* ", 71 characters and " *" make 75 in all.
constexpr std::size_t kBoxWidth = 71;

}  // namespace

// One vrxsim process, stopped and reaped by Stop() or, at the latest, by the
// destructor.
class SimProcess {
 public:
  // argv holds pointers into args and program, so both must stay unchanged until execv. It is
  // built before the fork, which leaves the child only system calls to make.
  explicit SimProcess(const std::vector<std::string>& args, const std::string& errorFile) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of other programs the test starts; a copy of the
    // write end held there would delay the end of file on out_. The dup2 in the child clears the
    // flag for stdout alone.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    const std::string program = VRXSIM_BIN;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, STDERR_FILENO);
      execv(program.c_str(), argv.data());
      // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied
      // from the test process; the parent then sees stdout end without a port line.
      _exit(127);
    }
    // The parent gives up its write end, or read would never report the end of vrxsim's output.
    close(out[1]);
    out_ = out[0];
    // A pidfd becomes readable when the process ends, which lets Wait use poll with a deadline.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }

  ~SimProcess() {
    // pid_ is still positive if Stop was never called or ran out of time. SIGKILL also ends a
    // process that is stopped by SIGSTOP.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait(std::chrono::seconds(10));
    }
    if (out_ >= 0) close(out_);
    if (pidfd_ >= 0) close(pidfd_);
  }

  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The first line vrxsim prints: the port name.
  std::string ReadPortLine(std::chrono::milliseconds deadline) {
    if (!ReadUntil("\n", deadline)) throw std::runtime_error("vrxsim announced no port in time");
    const std::string line = out_text_.substr(0, out_text_.find('\n'));
    // The line and its newline are taken out, so later searches see only what was printed after
    // the port name.
    out_text_.erase(0, line.size() + 1);
    return line;
  }

  // Reads vrxsim's stdout until it holds text; false at the deadline or its end.
  bool ReadUntil(const std::string& text, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    // The text is searched before any read and is not removed when found: a second call for the
    // same text returns true at once, even if vrxsim has ended since.
    while (out_text_.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd poll_fd{out_, POLLIN, 0};
      const int ready = poll(&poll_fd, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      // A poll that timed out goes round once more, and the check of the time left ends the loop.
      if (ready <= 0) continue;
      char buffer[256];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      out_text_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  void Continue() { kill(pid_, SIGCONT); }
  int Pid() const { return pid_; }

  // Stops the process; true once it is stopped. SIGSTOP cannot be caught or
  // blocked, so the wait ends as soon as the kernel has stopped it (or it
  // has ended, which is false). The state stays to be collected by Wait.
  bool StopNow() {
    kill(pid_, SIGSTOP);
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) {
      if (errno != EINTR) return false;
    }
    // WEXITED is waited for as well, so a process that ended before the stop gives another si_code
    // here instead of blocking the call.
    return info.si_code == CLD_STOPPED;
  }

  // SIGTERM (unless it is to end by itself), then waits for the end. False
  // when it did not end in time.
  bool Stop(int& exitStatus, bool bySignal) {
    // A process stopped by StopNow keeps SIGTERM pending until Continue, so it has to be resumed
    // before this call.
    if (bySignal) kill(pid_, SIGTERM);
    return Wait(std::chrono::seconds(10), &exitStatus);
  }

 private:
  bool Wait(std::chrono::milliseconds deadline, int* exitStatus = nullptr) {
    if (pidfd_ >= 0) {
      pollfd poll_fd{pidfd_, POLLIN, 0};
      const auto end = Clock::now() + deadline;
      for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        const int ready = poll(&poll_fd, 1, static_cast<int>(left));
        if (ready > 0) break;
        if (ready < 0 && errno != EINTR) return false;
      }
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be given to another process; -1 keeps the destructor from
    // signalling it.
    pid_ = -1;
    // An end by a signal has no exit status and is reported as -1.
    if (exitStatus != nullptr) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string out_text_;  // what vrxsim printed and was not taken yet
  int pidfd_ = -1;
};

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that itself contains from is not
  // replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// Gives the rest of the first line that starts with key and a space. The space check keeps a key
// from matching a longer one that begins alike, and "<missing>" tells an absent key from one with
// an empty value.
std::string SimRecord::Value(std::string_view key) const {
  std::istringstream lines(Text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
        line[key.size()] == ' ') {
      return line.substr(key.size() + 1);
    }
  }
  return "<missing>";
}

std::vector<std::string> SimRecord::Log() const {
  std::vector<std::string> entries;
  std::istringstream lines(Text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 4, "log ") == 0) entries.push_back(line.substr(4));
  }
  return entries;
}

SimHarness::SimHarness(const std::vector<std::string>& simArgs) {
  std::vector<std::string> args = simArgs;
  args.insert(args.end(), {"--record", dir_.File("record.txt"), "--save", dir_.File("saved.bin")});
  sim_ = std::make_unique<SimProcess>(args, dir_.File("vrxsim.err"));
  port_ = sim_->ReadPortLine(std::chrono::seconds(10));
}

SimHarness::~SimHarness() = default;

std::unique_ptr<test::StartedProcess> SimHarness::Start(const std::vector<std::string>& args) {
  std::vector<std::string> withPort;
  for (const std::string& arg : args) withPort.push_back(Replace(arg, "{PORT}", port_));
  return std::make_unique<test::StartedProcess>(ROMPUSH_BIN, withPort);
}

// millis covers the whole run of the process, its start and end included, but not the replacing of
// {PORT}.
test::ProcessResult SimHarness::Run(const std::vector<std::string>& args, long long* millis,
                                    std::chrono::milliseconds deadline) {
  std::vector<std::string> withPort;
  for (const std::string& arg : args) withPort.push_back(Replace(arg, "{PORT}", port_));
  const auto start = Clock::now();
  test::ProcessResult result = test::RunRompush(withPort, deadline);
  if (millis != nullptr) {
    *millis = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  }
  return result;
}

// The files are read after the wait, so what the simulator writes up to its end is included. When
// SimEnded is false it may still be running, and the contents may be incomplete.
void SimHarness::Finish(SimRun& run, bool bySignal) {
  run.Port = port_;
  run.SimEnded = sim_->Stop(run.SimExitStatus, bySignal);
  run.Record.Text = test::ReadFileBytes(dir_.File("record.txt"));
  run.SavedImage = test::ReadFileBytes(dir_.File("saved.bin"));
}

bool SimHarness::Pause() { return sim_->StopNow(); }

void SimHarness::Resume() { sim_->Continue(); }

int SimHarness::Pid() const { return sim_->Pid(); }

bool SimHarness::WaitForOutput(const std::string& text, std::chrono::milliseconds deadline) {
  return sim_->ReadUntil(text, deadline);
}

HostPort::HostPort(const std::string& port) {
  // "PTS7" becomes "/dev/pts/7": the three letters are dropped and the number is kept.
  const std::string path = "/dev/pts/" + port.substr(3);
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

HostPort::~HostPort() {
  if (fd_ >= 0) close(fd_);
}

// LOCK_NB makes this return false at once when another open of the port holds the lock. Closing
// fd_ releases it.
bool HostPort::Lock() { return fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0; }

bool HostPort::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Returns early with fewer than count bytes at the deadline, at end of file or on a read error, so
// callers must check the size. It never reads more than count, which leaves later bytes for the
// next call.
std::string HostPort::Receive(std::size_t count, std::chrono::milliseconds deadline) {
  std::string received;
  const auto end = Clock::now() + deadline;
  while (received.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd poll_fd{fd_, POLLIN, 0};
    if (poll(&poll_fd, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - received.size()));
    if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
  }
  return received;
}

PortCloseWatch::PortCloseWatch(const std::string& port) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const std::string path = "/dev/pts/" + port.substr(3);
  // Opens are watched too: between two closes they keep the kernel from
  // merging them into one event.
  if (fd_ < 0 || inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    throw std::runtime_error("inotify failed on " + path);
  }
}

PortCloseWatch::~PortCloseWatch() {
  if (fd_ >= 0) close(fd_);
}

// count is a total since the watch was made, not since the last call.
bool PortCloseWatch::WaitForCloses(int count, std::chrono::milliseconds deadline) {
  return WaitFor(closes_, count, deadline);
}

bool PortCloseWatch::WaitForClearedLines(int count, std::chrono::milliseconds deadline) {
  return WaitFor(readOnlyCloses_, count, deadline);
}

// seen refers to one of the two counters that this loop itself advances, so the condition is
// checked afresh after each batch of events.
bool PortCloseWatch::WaitFor(const int& seen, int count, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (seen < count && !gone_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    pollfd poll_fd{fd_, POLLIN, 0};
    if (poll(&poll_fd, 1, static_cast<int>(left)) <= 0) continue;
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    for (ssize_t offset = 0; offset < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      if ((event->mask & IN_CLOSE) != 0) ++closes_;
      // IN_CLOSE covers both kinds of close, so a read-only close raises both counters: one
      // read-write and one read-only close give closes_ 2 and readOnlyCloses_ 1.
      if ((event->mask & IN_CLOSE_NOWRITE) != 0) ++readOnlyCloses_;
      if ((event->mask & IN_IGNORED) != 0) gone_ = true;  // the node went with its line
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return seen >= count;
}

SimRun RunAgainstSim(const std::vector<std::string>& simArgs,
                     const std::vector<std::string>& rompushArgs,
                     std::chrono::milliseconds deadline) {
  SimHarness sim(simArgs);
  SimRun run;
  run.Rompush = sim.Run(rompushArgs, &run.RompushMillis, deadline);
  sim.Finish(run);
  return run;
}

// Swaps the port name for {PORT} without changing the box width. With "PTS7" the text grows by two
// characters, so the padding is stripped first and refilled to 71 afterwards; otherwise the right
// border would move.
std::string WithPortPlaceholder(const std::string& transcript, const std::string& port) {
  const std::string from = " over " + port + " ...";
  const std::string to = " over {PORT} ...";
  std::istringstream lines(transcript);
  std::string out;
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find(from);
    if (at != std::string::npos && line.size() == kBoxWidth + 4 && line.compare(0, 2, "* ") == 0) {
      std::string text = line.substr(2, kBoxWidth);
      text.erase(text.find_last_not_of(' ') + 1);
      text = Replace(text, from, to);
      text.resize(std::max(text.size(), kBoxWidth), ' ');
      line = "* " + text.substr(0, kBoxWidth) + " *";
    }
    out += line;
    out += '\n';
  }
  // The loop ends every line with a newline; the last is taken back if the transcript had none.
  if (!transcript.empty() && transcript.back() != '\n') out.pop_back();
  return out;
}

std::string ExpectedTranscript(const std::string& name) {
  const std::string path = std::string(TESTS_SOURCE_DIR) + "/e2e/expected/" + name;
  const std::string text = test::ReadFileBytes(path);
  // An empty file counts as missing too, so a comparison never runs against nothing.
  if (text.empty()) throw std::runtime_error("missing transcript " + path);
  return text;
}

std::string ProjectFile(const std::string& relativePath) {
  return std::string(PROJECT_SOURCE_DIR) + "/" + relativePath;
}

// gaps are half-open ranges of indexes into data, not addresses; bytes inside them get no record.
std::string IntelHexText(const std::vector<unsigned char>& data, unsigned address,
                         const std::vector<std::pair<std::size_t, std::size_t>>& gaps) {
  auto inGap = [&gaps](std::size_t index) {
    for (const auto& [first, last] : gaps) {
      if (index >= first && index < last) return true;
    }
    return false;
  };
  std::string text;
  unsigned upper = 0;
  std::size_t index = 0;
  while (index < data.size()) {
    if (inGap(index)) {
      ++index;
      continue;
    }
    const unsigned at = address + static_cast<unsigned>(index);
    // upper starts at 0, so data below 64 KiB needs no extended address record. For address
    // 0x10000 upper becomes 1, the sum is 2 + 4 + 0 + 1 = 7 and the record reads :020000040001F9.
    if ((at >> 16) != upper) {
      upper = at >> 16;
      const unsigned sum = 2 + 4 + (upper >> 8) + (upper & 0xFF);
      char record[32];
      std::snprintf(record, sizeof record, ":02000004%04X%02X\n", upper,
                    (0x100 - (sum & 0xFF)) & 0xFF);
      text += record;
    }
    // A record never crosses a gap, a 16-byte boundary or a 64 KiB segment.
    std::size_t count = 0;
    // A start at 0x0005 gives a first record of 11 bytes, up to 0x000F. count is at least 1 here,
    // because index is below the size and outside the gaps, so the outer loop always moves on.
    while (index + count < data.size() && count < 16 && !inGap(index + count) &&
           ((at + count) >> 16) == upper && (count == 0 || ((at + count) & 0xF) != 0)) {
      ++count;
    }
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X00", static_cast<unsigned>(count), at & 0xFFFF);
    text += head;
    unsigned sum = static_cast<unsigned>(count) + ((at >> 8) & 0xFF) + (at & 0xFF);
    for (std::size_t k = 0; k < count; ++k) {
      char digits[4];
      std::snprintf(digits, sizeof digits, "%02X", data[index + k]);
      text += digits;
      sum += data[index + k];
    }
    char tail[8];
    // The checksum brings the sum of all record bytes to 0 modulo 256. The outer mask turns 0x100
    // into 00 when the sum is already a multiple of 256.
    std::snprintf(tail, sizeof tail, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += tail;
    index += count;
  }
  text += ":00000001FF\n";
  return text;
}

// The same seed gives the same bytes on every run, and a shorter result is a prefix of a longer
// one. Unsigned overflow wraps by definition where unsigned has 32 bits.
std::vector<unsigned char> PatternBytes(std::size_t size, unsigned seed) {
  std::vector<unsigned char> bytes(size);
  unsigned state = seed * 2654435761U + 12345U;
  for (unsigned char& byte : bytes) {
    state = state * 1103515245U + 12345U;
    // Bits 16 to 23 are taken because the low bits of such a generator repeat after short periods.
    byte = static_cast<unsigned char>(state >> 16);
  }
  return bytes;
}

}  // namespace rompush::e2e
