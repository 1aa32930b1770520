// System calls on the serial port that fail now and then, injected by the
// LD_PRELOAD shim (tests/shim): EINTR, EAGAIN, short reads and writes on
// every run, and on half of the runs one hard error (EIO, ENXIO) at a call
// the seed picks. A download of a small image to the simulator per run.
// Invariants of every run:
// - exit 0 only with the exact image at the simulator;
// - every failure prints a report line and ends with the star line;
// - the run ends within its bound;
// - the port can be opened and locked by the same user right afterwards.
//
// ROMPUSH_SHIM_RUNS (default 100) and ROMPUSH_SHIM_SEED (default 1: run k
// has seed 1 + k) choose the runs; a failing run names its seed, and
// ROMPUSH_SHIM_SEED=<seed> ROMPUSH_SHIM_RUNS=1 replays it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace rompush::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kBound = std::chrono::seconds(20);

unsigned long EnvNumber(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : fallback;
}

// The report's last line is the star line; a failure has a report line.
bool EndsWithStarLine(const std::string& report) {
  const std::string star = std::string(75, '*') + "\n";
  return report.size() >= star.size() && report.compare(report.size() - star.size(), star.size(), star) == 0;
}

bool HasReportLine(const std::string& report) {
  for (const char* line : {"* Error COMPORT: ", "* Error WIN: ", "* Verfiy Data Error"}) {
    if (report.find(line) != std::string::npos) return true;
  }
  return false;
}

// Opened and locked as rompush opens it, exclusive flag clear.
bool PortUsable(const std::string& port) {
  const std::string device = "/dev/pts/" + port.substr(3);
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int exclusive = -1;
  const bool usable = flock(fd, LOCK_EX | LOCK_NB) == 0 && ioctl(fd, TIOCGEXCL, &exclusive) == 0 &&
                      exclusive == 0;
  close(fd);
  return usable;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

TEST(SyscallFaults, SeededRunsKeepTheInvariants) {
  const unsigned long runs = EnvNumber("ROMPUSH_SHIM_RUNS", 100);
  const unsigned long firstSeed = EnvNumber("ROMPUSH_SHIM_SEED", 1);
  test::TempDir dir;
  const std::vector<unsigned char> data = PatternBytes(700, 3);
  const std::string image = dir.File("image.hex");
  test::WriteFileBytes(image, IntelHexText(data, 0));
  const std::string expected(data.begin(), data.end());
  const std::string faultLog = dir.File("faults.log");

  std::map<std::string, int> faultsByKind;
  std::map<int, int> exits;
  int violations = 0;
  for (unsigned long k = 0; k < runs; ++k) {
    const unsigned long seed = firstSeed + k;
    // Byte mode on odd seeds, block mode on even ones; verify on every third.
    std::vector<std::string> args = {image, "-C:{PORT}", "-E:6"};
    if (seed % 2 == 0) args.push_back("-W");
    if (seed % 3 == 0) args.push_back("-V");
    SimHarness sim({});
    std::remove(faultLog.c_str());
    test::ProcessResult result;
    const auto start = Clock::now();
    {
      const ScopedEnv preload("LD_PRELOAD", SYSCALL_FAULT_SHIM);
      const ScopedEnv device("ROMPUSH_SHIM_DEVICE", "/dev/pts/" + sim.Port().substr(3));
      const ScopedEnv seedEnv("ROMPUSH_SHIM_SEED", std::to_string(seed));
      const ScopedEnv log("ROMPUSH_SHIM_LOG", faultLog);
      result = sim.Run(args, nullptr, kBound);
    }
    const auto took = Clock::now() - start;
    const bool usable = PortUsable(sim.Port());
    SimRun run;
    sim.Finish(run);

    std::istringstream injected(test::ReadFileBytes(faultLog));
    for (std::string call, function, kind; injected >> call >> function >> kind;) {
      ++faultsByKind[function + " " + kind];
    }
    const int status = result.Exited ? result.ExitStatus : -1;
    ++exits[status];
    std::vector<std::string> broken;
    if (!result.Exited) broken.push_back("did not end within its bound (signal " + std::to_string(result.Signal) + ")");
    if (took > kBound) broken.push_back("took longer than its bound");
    if (status == 0 && run.SavedImage != expected) broken.push_back("exit 0 without the exact image");
    if (status != 0 && !HasReportLine(result.Stdout)) broken.push_back("failure without a report line");
    if (!EndsWithStarLine(result.Stdout)) broken.push_back("no star line at the end");
    if (!usable) broken.push_back("port not usable afterwards");
    if (!broken.empty()) {
      ++violations;
      std::string what;
      for (const std::string& b : broken) what += "\n  " + b;
      ADD_FAILURE() << "seed " << seed << " (replay: ROMPUSH_SHIM_SEED=" << seed
                    << " ROMPUSH_SHIM_RUNS=1), exit " << status << ":" << what << "\nfaults:\n"
                    << test::ReadFileBytes(faultLog) << "stdout:\n" << result.Stdout
                    << "stderr:\n" << result.Stderr;
    }
  }

  int total = 0;
  std::string table = "syscall faults: " + std::to_string(runs) + " runs, seeds " +
                      std::to_string(firstSeed) + ".." + std::to_string(firstSeed + runs - 1) + "\n";
  for (const auto& [kind, count] : faultsByKind) {
    table += "  fault " + kind + ": " + std::to_string(count) + "\n";
    total += count;
  }
  table += "  faults injected: " + std::to_string(total) + "\n";
  for (const auto& [status, count] : exits) {
    table += "  exit " + std::to_string(status) + ": " + std::to_string(count) + " runs\n";
  }
  table += "  invariant violations: " + std::to_string(violations) + "\n";
  std::fputs(table.c_str(), stdout);
  EXPECT_GT(total, 0) << "the shim injected nothing: is it loaded?";
}

}  // namespace
}  // namespace rompush::e2e
