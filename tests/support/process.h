// Running a program of this project as a whole process: arguments in,
// stdout, stderr and exit status out, bounded by a deadline.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace rompush::test {

struct ProcessResult {
  bool Exited = false;  // false: killed at the deadline or by a signal
  int ExitStatus = -1;  // valid when Exited
  int Signal = 0;       // the signal that ended it, if any
  long PeakRssKib = 0;  // the largest resident set it had (POSIX runs of RunProcess)
  std::string Stdout;
  std::string Stderr;
};

// Runs program with args (argv[0] is program). The process is killed when it
// has not ended by the deadline.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds deadline = std::chrono::seconds(30));

// A process that runs while the test goes on: its stdout and stderr are
// collected as they come; the test waits for a text on stderr (never for a
// fixed time), sends signals, and ends it. The destructor kills and reaps a
// process that is still running.
class StartedProcess {
 public:
  // terminalStderr: stderr on a pseudo-terminal made for the run (what a
  // person at a terminal sees, progress included); stdout stays a pipe.
  StartedProcess(const std::string& program, const std::vector<std::string>& args,
                 bool terminalStderr = false);
  ~StartedProcess();
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  // Collects output until stderr holds text at least times times; false when
  // the deadline passes or the output ends first.
  bool WaitForStderr(const std::string& text, int times, std::chrono::milliseconds deadline);
  // Collects output until stdout holds text; false at the deadline or its end.
  bool WaitForStdout(const std::string& text, std::chrono::milliseconds deadline);
  // Closes our end of its stdout: its next write there fails (EPIPE).
  void CloseStdout();
  void Signal(int signal);
  // Collects the rest of the output and the exit status; kills the process
  // when it has not ended by the deadline.
  ProcessResult Finish(std::chrono::milliseconds deadline);
  const std::string& Stdout() const { return result_.Stdout; }
  const std::string& Stderr() const { return result_.Stderr; }
  int Pid() const { return pid_; }

 private:
  // Reads what is there within the time left; false when both pipes ended.
  bool Collect(std::chrono::milliseconds left);

  int pid_ = -1;
  int fds_[2] = {-1, -1};
  ProcessResult result_;
};

// As RunProcess, with stderr on a pseudo-terminal made for the run (stdout
// stays a pipe): what a person at a terminal sees on stderr.
ProcessResult RunProcessWithTerminalStderr(
    const std::string& program, const std::vector<std::string>& args,
    std::chrono::milliseconds deadline = std::chrono::seconds(30));

// rompush, built with the tests.
ProcessResult RunRompush(const std::vector<std::string>& args,
                         std::chrono::milliseconds deadline = std::chrono::seconds(30));

// Whole contents of a file, byte for byte; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace rompush::test
