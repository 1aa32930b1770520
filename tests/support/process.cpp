/*
 * Starts a child program with fork and execv and gathers its stdout and stderr through poll until
 * both streams end or a deadline passes. One path runs a child to its end in a single call; the
 * other keeps a StartedProcess between calls, whose pid, read ends and growing result its methods
 * share. In both, a descriptor of -1 marks a stream that is finished, and the exit status is
 * fetched only after reading stops, so output is drained while the child still runs.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace rompush::test {
namespace {

using Clock = std::chrono::steady_clock;

// Does a single read of at most 64 KiB, so it is called only once poll has reported the
// descriptor. End of file or a real error closes it and sets the caller's variable to -1; EINTR
// and EAGAIN leave it open for the next round. A pseudo-terminal master ends with EIO rather than
// 0 on Linux, which the error branch covers.
void DrainInto(int& fd, std::string& out) {
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    close(fd);
    fd = -1;
  }
}

// The channel of a child's stderr: a pipe, or a pseudo-terminal whose master
// side is fds[0] and whose terminal, which the child writes to, is fds[1].
void OpenStderrChannel(int fds[2], bool terminal) {
  if (!terminal) {
    if (pipe2(fds, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    return;
  }
  if (openpty(&fds[0], &fds[1], nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // openpty takes no close-on-exec flag, so it is set here. The child's copies made by dup2 do not
  // carry the flag and survive execv.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
}

// Matches may overlap, because the search resumes one character on: "aa" is found twice in "aaa".
int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

StartedProcess::StartedProcess(const std::string& program, const std::vector<std::string>& args,
                               bool terminalStderr) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  OpenStderrChannel(errPipe, terminalStderr);
  // The pointers borrow from program and args, and execv needs the closing null. The array is
  // built before the fork, so the child does not allocate for it.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    setenv("LC_ALL", "C", 1);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test program; the caller sees exit status 127.
    _exit(127);
  }
  // While the parent held a write end, the stream would never report its end.
  close(outPipe[1]);
  close(errPipe[1]);
  fds_[0] = outPipe[0];
  fds_[1] = errPipe[0];
}

StartedProcess::~StartedProcess() {
  // Finish sets pid_ to -1 after reaping, so this runs only for a child not yet reaped.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : fds_) {
    if (fd >= 0) close(fd);
  }
}

// True means only that a stream was open on entry, even if nothing arrived, so callers check their
// text and deadline again.
bool StartedProcess::Collect(std::chrono::milliseconds left) {
  if (fds_[0] < 0 && fds_[1] < 0) {
    return false;
  }
  // poll skips negative descriptors, so a finished stream needs no special case.
  pollfd polls[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
  // A negative timeout would make poll wait forever, hence the lower bound of 0.
  const int ready = poll(polls, 2, static_cast<int>(std::max<long long>(left.count(), 0)));
  if (ready > 0) {
    for (int i = 0; i < 2; ++i) {
      // A closed stream with no data left may report POLLHUP alone; it must still be read to be
      // marked as ended.
      if (fds_[i] >= 0 && (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        DrainInto(fds_[i], i == 0 ? result_.Stdout : result_.Stderr);
      }
    }
  }
  return true;
}

bool StartedProcess::WaitForStderr(const std::string& text, int times,
                                   std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  // Counts over everything collected since the start, so waiting for a second occurrence takes
  // times = 2, not another call with 1.
  while (CountOf(result_.Stderr, text) < times) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0 || !Collect(left)) {
      return false;
    }
  }
  return true;
}

bool StartedProcess::WaitForStdout(const std::string& text, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (result_.Stdout.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0 || !Collect(left)) {
      return false;
    }
  }
  return true;
}

void StartedProcess::CloseStdout() {
  if (fds_[0] >= 0) {
    close(fds_[0]);
    // Later polls skip stdout, and stderr alone then decides when the output has ended. Text
    // already collected stays.
    fds_[0] = -1;
  }
}

void StartedProcess::Signal(int signal) {
  // After Finish pid_ is -1, which kill would take as every process it may signal.
  if (pid_ > 0) kill(pid_, signal);
}

ProcessResult StartedProcess::Finish(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  bool killed = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) {
      kill(pid_, SIGKILL);
      killed = true;
      break;
    }
    if (!Collect(left)) break;
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // The pid may be reused once reaped, so the destructor must not signal it.
  pid_ = -1;
  // A run killed at the deadline never counts as exited; its Signal is normally SIGKILL.
  if (!killed && WIFEXITED(status)) {
    result_.Exited = true;
    result_.ExitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result_.Signal = WTERMSIG(status);
  }
  return result_;
}

namespace {

ProcessResult Run(const std::string& program, const std::vector<std::string>& args,
                  std::chrono::milliseconds deadline, bool terminalStderr) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  OpenStderrChannel(errPipe, terminalStderr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    setenv("LC_ALL", "C", 1);  // system error texts as the transcripts expect them
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);

  ProcessResult result;
  int fds[2] = {outPipe[0], errPipe[0]};
  const auto end = Clock::now() + deadline;
  bool killed = false;
  while (fds[0] >= 0 || fds[1] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd polls[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    const int ready = poll(polls, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      break;
    }
    // After EINTR revents is still 0, so nothing is read and the loop recomputes the time left.
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0 && (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        DrainInto(fds[i], i == 0 ? result.Stdout : result.Stderr);
      }
    }
  }
  for (int fd : fds) {
    if (fd >= 0) {
      close(fd);
    }
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this child alone; ru_maxrss is in KiB on Linux.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.PeakRssKib = usage.ru_maxrss;
  if (!killed && WIFEXITED(status)) {
    result.Exited = true;
    result.ExitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.Signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds deadline) {
  return Run(program, args, deadline, false);
}

ProcessResult RunProcessWithTerminalStderr(const std::string& program,
                                           const std::vector<std::string>& args,
                                           std::chrono::milliseconds deadline) {
  // By default the terminal turns "\n" into "\r\n", so "done\n" arrives in Stderr as six bytes,
  // not five.
  return Run(program, args, deadline, true);
}

ProcessResult RunRompush(const std::vector<std::string>& args, std::chrono::milliseconds deadline) {
  return RunProcess(ROMPUSH_BIN, args, deadline);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rompush-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace rompush::test
