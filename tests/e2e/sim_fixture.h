// Runs the real rompush against the emulator simulator on a pseudo-terminal:
// starts vrxsim, takes the port name it announces, runs rompush with it,
// stops vrxsim and collects what both saw.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"

namespace rompush::e2e {

// The simulator's record file: "key value" lines, then "log ..." lines.
struct SimRecord {
  std::string Text;
  // Value of the first line with this key; "<missing>" when there is none.
  std::string Value(std::string_view key) const;
  std::vector<std::string> Log() const;
};

struct SimRun {
  std::string Port;  // as rompush was given it, e.g. PTS4
  test::ProcessResult Rompush;
  SimRecord Record;
  std::string SavedImage;  // the image the simulator received
  bool SimEnded = false;   // the simulator ended (on SIGTERM or by itself) in time
  int SimExitStatus = -1;
  // Milliseconds rompush ran.
  long long RompushMillis = 0;
};

class SimProcess;

// One vrxsim for one or more rompush runs.
class SimHarness {
 public:
  // Starts vrxsim with simArgs (a record and a save file are added) and
  // takes the port name it announces.
  explicit SimHarness(const std::vector<std::string>& simArgs);
  ~SimHarness();
  SimHarness(const SimHarness&) = delete;
  SimHarness& operator=(const SimHarness&) = delete;

  const std::string& Port() const { return port_; }
  // Runs rompush with args, in which "{PORT}" stands for the port name;
  // millis gets how long it ran.
  test::ProcessResult Run(const std::vector<std::string>& args, long long* millis = nullptr,
                          std::chrono::milliseconds deadline = std::chrono::seconds(30));
  // Starts rompush with args ("{PORT}" as in Run) and lets it run.
  std::unique_ptr<test::StartedProcess> Start(const std::vector<std::string>& args);
  // Ends vrxsim (SIGTERM, or waiting for it to end by itself) and collects
  // its record and saved image into run.
  void Finish(SimRun& run, bool bySignal = true);
  // Stops vrxsim (SIGSTOP) and waits until it is stopped, so that whatever
  // happens on the port meanwhile waits for it; false when it ended instead.
  // Resume lets it go on (SIGCONT).
  bool Pause();
  void Resume();
  // The simulator's process id (to read its /proc entries).
  int Pid() const;
  // Waits until the simulator has printed text after its port line (with
  // --announce-faults: "fault block=3,silent" once the host waits on it).
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds deadline);

 private:
  test::TempDir dir_;
  std::unique_ptr<SimProcess> sim_;
  std::string port_;
};

// The port of a simulator opened the way rompush opens it, for tests that
// speak to the simulator byte by byte. Closed on destruction.
class HostPort {
 public:
  explicit HostPort(const std::string& port);  // "PTS<n>"
  ~HostPort();
  HostPort(const HostPort&) = delete;
  HostPort& operator=(const HostPort&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Takes the exclusive lock rompush takes; false when another holds it.
  bool Lock();
  bool Send(std::string_view bytes);
  // What arrives until count bytes are in or the deadline has passed.
  std::string Receive(std::size_t count, std::chrono::milliseconds deadline);

 private:
  int fd_ = -1;
};

// Watches the node of a port for closes (by anyone, the simulator included:
// it opens the port for a moment to clear the line after a connection).
class PortCloseWatch {
 public:
  explicit PortCloseWatch(const std::string& port);  // "PTS<n>"
  ~PortCloseWatch();
  PortCloseWatch(const PortCloseWatch&) = delete;
  PortCloseWatch& operator=(const PortCloseWatch&) = delete;
  // True once count closes were seen since the watch began, within the
  // deadline. Both waits end, false, once the node is gone (the simulator
  // hung up, and the last program closed the port).
  bool WaitForCloses(int count, std::chrono::milliseconds deadline);
  // True once the simulator has cleared the line after count connections
  // since the watch began (its moment's open is the only one without write
  // access): it has then taken every byte of those connections, so that none
  // of them can reach the next program.
  bool WaitForClearedLines(int count, std::chrono::milliseconds deadline);

 private:
  bool WaitFor(const int& seen, int count, std::chrono::milliseconds deadline);

  int fd_ = -1;
  int closes_ = 0;
  int readOnlyCloses_ = 0;
  bool gone_ = false;
};

// One vrxsim, one rompush run with rompushArgs, then SIGTERM to vrxsim.
SimRun RunAgainstSim(const std::vector<std::string>& simArgs,
                     const std::vector<std::string>& rompushArgs,
                     std::chrono::milliseconds deadline = std::chrono::seconds(30));

// rompush's stdout with the port name in the upload line replaced by
// "{PORT}", the box padding adjusted, so that it compares with a transcript.
std::string WithPortPlaceholder(const std::string& transcript, const std::string& port);

// A transcript from tests/e2e/expected.
std::string ExpectedTranscript(const std::string& name);

// A file of the project (examples/demo.hex and the like).
std::string ProjectFile(const std::string& relativePath);

// Intel HEX text for data placed at address: data records of up to 16
// bytes, leaving out the index ranges [first, last) given as gaps (the
// loader fills them with 0xFF), then an end record.
std::string IntelHexText(const std::vector<unsigned char>& data, unsigned address,
                         const std::vector<std::pair<std::size_t, std::size_t>>& gaps = {});

// Deterministic pseudo-random bytes.
std::vector<unsigned char> PatternBytes(std::size_t size, unsigned seed);

}  // namespace rompush::e2e
