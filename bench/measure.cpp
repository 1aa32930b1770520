// Runs a command as a child of this small process and prints, on stderr, its
// wall time in seconds, its peak resident memory in KiB and its exit status:
//   measure COMMAND [ARG ...]   ->   "measure: <seconds> <KiB> <status>"
// A launcher of its own keeps the peak memory figure honest: a child forked
// from a large process (a Python driver, say) inherits that process's peak.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: measure COMMAND [ARG ...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    std::perror("exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) {
    std::perror("wait4");
    return 2;
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::fprintf(stderr, "measure: %.6f %ld %d\n", wall.count(), usage.ru_maxrss, exitStatus);
  return 0;
}
