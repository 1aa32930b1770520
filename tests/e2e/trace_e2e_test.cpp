// --trace FILE through the real binary against the simulator, which records
// every byte both ways (--record-wire): the trace holds the same bytes in the
// same order, each line names what it belongs to, stdout is as without a
// trace, and a run killed in mid-transfer leaves its trace up to the last
// exchange it made.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ser2net_fixture.h"
#include "sim_fixture.h"
#include "test_certificates.h"
#include "support/process.h"

namespace rompush::e2e {
namespace {

using test::TempDir;

constexpr auto kDeadline = std::chrono::seconds(60);

// Bytes going one way, as one run of them.
struct Chunk {
  char Direction;  // '>' to the emulator, '<' from it
  std::string Hex;  // "44 31": pairs of digits, one blank apart
  bool operator==(const Chunk&) const = default;
};

// Consecutive bytes of one direction become one chunk: the trace shows them
// per exchange, the simulator per read and write.
void Add(std::vector<Chunk>& chunks, char direction, const std::string& hex) {
  if (hex.empty()) {
    return;
  }
  if (!chunks.empty() && chunks.back().Direction == direction) {
    chunks.back().Hex += " " + hex;
  } else {
    chunks.push_back({direction, hex});
  }
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = line.find_first_not_of(' ');
  while (at != std::string::npos && at < line.size()) {
    const std::size_t end = line.find("  ", at);
    fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
  }
  return fields;
}

// The bytes of the trace's lines (of one lane, -1: of lines without one):
// sent, received, and the stale input dropped, which the emulator sent too.
std::vector<Chunk> TraceBytes(const std::string& trace, int lane = -1) {
  std::vector<Chunk> chunks;
  std::istringstream lines(trace);
  std::string line;
  const std::string laneField = "lane " + std::to_string(lane);
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::vector<std::string> f = Fields(line);
    if (f.size() > 1 && f[1].rfind("lane ", 0) == 0) {
      if (f[1] != laneField) {
        continue;
      }
      f.erase(f.begin() + 1);
    } else if (lane >= 0) {
      continue;
    }
    if (f.size() < 5) {
      continue;  // no bytes
    }
    if (f[1] == "->") {
      Add(chunks, '>', f[3]);
    } else if (f[1] == "<-" || (f[1] == "--" && f[2] == "stale input dropped")) {
      Add(chunks, '<', f[3]);
    }
  }
  return chunks;
}

// "wire T -> 44 31" lines of the simulator's record.
std::vector<Chunk> WireBytes(const SimRecord& record) {
  std::vector<Chunk> chunks;
  for (const std::string& entry : record.Log()) {
    if (entry.rfind("wire ", 0) != 0) {
      continue;
    }
    const std::size_t arrow = entry.find(" -> ") != std::string::npos ? entry.find(" -> ")
                                                                        : entry.find(" <- ");
    std::string hex = entry.substr(arrow + 4);
    if (const std::size_t stale = hex.find(" (stale)"); stale != std::string::npos) {
      hex.resize(stale);
    }
    Add(chunks, entry[arrow + 1] == '-' ? '>' : '<', hex);
  }
  return chunks;
}

std::string Shown(const std::vector<Chunk>& chunks) {
  std::string text;
  for (const Chunk& c : chunks) {
    text += std::string(1, c.Direction) + " " + c.Hex.substr(0, 120) + "\n";
  }
  return text;
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Case {
  const char* Name;
  std::vector<std::string> SimArgs;
  std::vector<std::string> Args;  // the trace file is added
  int ExitStatus;
  std::vector<std::string> Lines;  // parts of trace lines, each found in this order
};

class TraceE2e : public testing::Test {
 protected:
  void SetUp() override {
    test::WriteFileBytes(charImage_, IntelHexText(PatternBytes(48, 3), 0x100));
  }
  std::string TraceFile() const { return dir_.File("trace.txt"); }
  std::string Trace() const { return test::ReadFileBytes(TraceFile()); }

  // The parts are found in the trace one after the other.
  static void ExpectInOrder(const std::string& trace, const std::vector<std::string>& parts) {
    std::size_t at = 0;
    for (const std::string& part : parts) {
      const std::size_t found = trace.find(part, at);
      ASSERT_NE(found, std::string::npos) << "not found after offset " << at << ": " << part
                                          << "\n" << trace.substr(0, 6000);
      at = found + part.size();
    }
  }

  TempDir dir_;
  const std::string demo_ = ProjectFile("examples/demo.hex");
  const std::string charImage_ = dir_.File("small.hex");
};

TEST_F(TraceE2e, EveryByteBothWaysWithWhatItBelongsTo) {
  const std::vector<Case> cases = {
      {"block download",
       {},
       {demo_, "-C:{PORT}", "-E:6", "-W"},
       0,
       {"--  opened ", " bit/s, 8 data bits, no parity, 2 stop bits", "->  command D  44  \"D\"",
        "<-  command D: ACK after ", "->  query 1  31", "<-  query 1: answer after ",
        "->  command E6 char 2 of 2  36  \"6\"", "->  command W  57",
        "->  data block 1 of 64 at 0x00000000  ", "<-  data block 64 of 64 at 0x00001F80: ACK",
        "->  command &", "->  command J00000000 char 1 of 9", "--  closed"}},
      {"character download",
       {},
       {charImage_, "-C:{PORT}", "-E:6"},
       0,
       {"->  command :  3A", "->  data byte 1 of 48 at 0x00000100, high digit  ",
        "<-  data byte 1 of 48 at 0x00000100, high digit: ACK after",
        "->  data byte 1 of 48 at 0x00000100, low digit  ",
        "<-  data byte 48 of 48 at 0x0000012F, low digit: ACK", "--  closed"}},
      {"NACK at block 3",
       {"--fault", "block=3,nack"},
       {demo_, "-C:{PORT}", "-E:6", "-W"},
       211,
       {"<-  data block 2 of 64 at 0x00000080: ACK", "->  data block 3 of 64 at 0x00000100  ",
        "<-  data block 3 of 64 at 0x00000100: NACK after ", "  15  \".\"\n", "--  closed\n"}},
      {"timeout",
       {"--fault", "cmd=E,silent"},
       {demo_, "-C:{PORT}", "-E:6", "-W", "-T:300"},
       210,
       {"->  command E6 char 1 of 2  45  \"E\"", "<-  command E6 char 1 of 2: timeout after 300 ms\n",
        "--  closed\n"}},
      {"hang-up",
       {"--hangup-after", "300"},
       {demo_, "-C:{PORT}", "-E:6", "-W"},
       120,
       {"->  data block 1 of 64", "->  data block 2 of 64 at 0x00000080  ",
        "<-  data block 2 of 64 at 0x00000080: hang-up, error "}},
      {"reset pulse",
       {},
       {"-C:{PORT}", "-Z"},
       120,
       {"--  opened ", "--  reset pulse: DTR off failed: error ", "--  closed\n"}},
      {"command mode",
       {},
       {"-C:{PORT}", "-I:1", "-X:5"},
       0,
       {"->  command D  44", "->  query 2  32", "<-  query 2: answer after ", "->  query U  55",
        "->  command X05 char 1 of 3  58  \"X\"", "<-  command X05 char 3 of 3: ACK",
        "->  command I1 char 2 of 2  31  \"1\"", "--  closed\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> simArgs = c.SimArgs;
    simArgs.push_back("--record-wire");
    SimHarness sim(simArgs);
    std::vector<std::string> args = c.Args;
    const test::ProcessResult plain = sim.Run(args);
    SimHarness traced(simArgs);
    args.insert(args.end(), {"--trace", TraceFile()});
    const test::ProcessResult result = traced.Run(args, nullptr, kDeadline);
    SimRun run;
    traced.Finish(run);
    SimRun plainRun;
    sim.Finish(plainRun);
    EXPECT_EQ(result.ExitStatus, c.ExitStatus) << result.Stdout << result.Stderr;
    EXPECT_EQ(WithPortPlaceholder(result.Stdout, traced.Port()),
              WithPortPlaceholder(plain.Stdout, sim.Port()));
    const std::string trace = Trace();
    const std::vector<Chunk> wire = WireBytes(run.Record);
    EXPECT_FALSE(wire.empty() && c.ExitStatus != 120);
    EXPECT_EQ(Shown(TraceBytes(trace)), Shown(wire));
    EXPECT_EQ(TraceBytes(trace), wire);
    ExpectInOrder(trace, c.Lines);
  }
}

// Two lanes at once: each line names its lane, and each lane's lines hold
// what its own simulator saw.
TEST_F(TraceE2e, LanesAreMarkedAndEachHoldsItsOwnLine) {
  SimHarness lane0({"--record-wire"});
  SimHarness lane1({"--record-wire", "--fault", "block=2,nack"});
  const test::ProcessResult result = test::RunRompush(
      {demo_, "-C:" + lane0.Port() + "," + lane1.Port(), "-E:6", "-W", "--lanes=2", "--trace",
       TraceFile()},
      kDeadline);
  SimRun run0;
  SimRun run1;
  lane0.Finish(run0);
  lane1.Finish(run1);
  EXPECT_EQ(result.ExitStatus, 211) << result.Stdout << result.Stderr;
  const std::string trace = Trace();
  EXPECT_TRUE(TraceBytes(trace).empty()) << "a line without its lane";
  EXPECT_EQ(TraceBytes(trace, 0), WireBytes(run0.Record));
  EXPECT_EQ(TraceBytes(trace, 1), WireBytes(run1.Record));
  EXPECT_TRUE(Holds(trace, "  lane 1  <-  data block 2 of 32 at 0x00000080: NACK")) << trace;
  EXPECT_TRUE(Holds(trace, "  lane 0  <-  data block 2 of 32 at 0x00000080: ACK")) << trace;
}

// Through ser2net's telnet port, plain and inside TLS: the bytes of the
// emulator, with the connection (the TLS session: version, cipher, the
// server's certificate) and the negotiation as the line's events.
TEST_F(TraceE2e, Rfc2217ThroughSer2netHoldsTheEmulatorsBytes) {
  const TestCertificates certificates;
  const Ser2netTls tls{certificates.Server.Cert, certificates.Server.Key, ""};
  for (const std::string scheme : {"rfc2217", "rfc2217+tls"}) {
    SCOPED_TRACE(scheme);
    const bool secure = scheme != "rfc2217";
    SimHarness sim({"--record-wire"});
    Ser2net server(sim.Port(), /*chardelay=*/false, secure ? &tls : nullptr);
    ASSERT_TRUE(server.Listening());
    std::vector<std::string> args = {demo_, "-C:" + server.Url(scheme), "-E:6", "-W", "--trace",
                                     TraceFile()};
    if (secure) {
      args.insert(args.end(), {"--tls-ca", certificates.Server.Cert});
    }
    const test::ProcessResult result = sim.Run(args, nullptr, kDeadline);
    SimRun run;
    sim.Finish(run);
    EXPECT_EQ(result.ExitStatus, 0) << result.Stdout << result.Stderr;
    const std::string trace = Trace();
    EXPECT_EQ(Shown(TraceBytes(trace)), Shown(WireBytes(run.Record)));
    std::vector<std::string> lines = {"--  connected to 127.0.0.1:",
                                      "--  telnet: the server sent ",
                                      "DO COM-PORT-OPTION",
                                      "--  telnet: sent ",
                                      "WILL COM-PORT-OPTION",
                                      "--  telnet: sent SET-BAUDRATE 115200",
                                      "->  command D  44",
                                      "<-  data block 64 of 64 at 0x00001F80: ACK",
                                      "--  closed\n"};
    if (secure) {
      lines.insert(lines.begin() + 1, {", TLSv1.", "the server's certificate ", "CN=localhost\n"});
    }
    ExpectInOrder(trace, lines);
  }
}

// SIGKILL while the emulator waits to answer a data byte: the trace ends
// with that byte sent, whole lines only, and holds every byte the line
// carried up to there.
TEST_F(TraceE2e, AKilledRunLeavesItsTraceUpToTheLastExchange) {
  SimHarness sim({"--record-wire", "--announce-faults", "--fault", "data=41,silent"});
  std::unique_ptr<test::StartedProcess> rompush =
      sim.Start({charImage_, "-C:{PORT}", "-E:6", "-T:0", "--trace", TraceFile()});
  ASSERT_TRUE(sim.WaitForOutput("fault data=41,silent", std::chrono::seconds(30)));
  // The simulator announces the fault as the byte arrives; the sent line was
  // written before the byte went out.
  rompush->Signal(SIGKILL);
  const test::ProcessResult killed = rompush->Finish(std::chrono::seconds(10));
  EXPECT_FALSE(killed.Exited);
  SimRun run;
  sim.Finish(run);
  const std::string trace = Trace();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), '\n');
  const std::size_t lastLine = trace.rfind('\n', trace.size() - 2) + 1;
  EXPECT_TRUE(Holds(trace.substr(lastLine), "->  data byte 21 of 48 at 0x00000114, high digit  "))
      << trace.substr(lastLine);
  EXPECT_EQ(TraceBytes(trace), WireBytes(run.Record));
}

// The trace goes over neither the image nor a terminal, and a file that
// cannot be written is said once; the download goes on.
TEST_F(TraceE2e, ItNeverGoesOverTheImageOrATerminalAndNeverFailsTheRun) {
  SimHarness sim({});
  const test::ProcessResult overImage =
      sim.Run({demo_, "-C:{PORT}", "-E:6", "-W", "--trace", demo_});
  EXPECT_EQ(overImage.ExitStatus, 1) << overImage.Stdout;
  EXPECT_TRUE(Holds(overImage.Stdout, "Error: the trace file (--trace) is the image file !"));
  EXPECT_TRUE(Holds(test::ReadFileBytes(demo_), ":00000001FF"));

  const test::ProcessResult onTerminal =
      sim.Run({demo_, "-C:{PORT}", "-E:6", "-W", "--trace", "/dev/tty"});
  EXPECT_EQ(onTerminal.ExitStatus, 0) << onTerminal.Stderr;
  EXPECT_TRUE(Holds(onTerminal.Stderr, "rompush: cannot write the trace /dev/tty: it is a terminal"))
      << onTerminal.Stderr;

  const test::ProcessResult full =
      sim.Run({demo_, "-C:{PORT}", "-E:6", "-W", "--trace", "/dev/full", "--report-json",
               dir_.File("r.json")});
  EXPECT_EQ(full.ExitStatus, 0) << full.Stderr;
  const std::string said = "rompush: the trace /dev/full stops early: ";
  EXPECT_TRUE(Holds(full.Stderr, said)) << full.Stderr;
  EXPECT_EQ(full.Stderr.find(said), full.Stderr.rfind(said));
  EXPECT_TRUE(Holds(test::ReadFileBytes(dir_.File("r.json")), "\"trace\": \"/dev/full\""));

  // A link the user names leads to the file that gets the trace, as the
  // report's does; what that file held before is gone.
  const std::string target = dir_.File("target.txt");
  test::WriteFileBytes(target, "old contents\n");
  ASSERT_EQ(symlink(target.c_str(), dir_.File("link.txt").c_str()), 0);
  const test::ProcessResult linked =
      sim.Run({"-C:{PORT}", "-I:1", "--trace", dir_.File("link.txt")});
  EXPECT_EQ(linked.ExitStatus, 0) << linked.Stderr;
  const std::string written = test::ReadFileBytes(target);
  EXPECT_EQ(written.rfind("# rompush trace", 0), 0u) << written;
  EXPECT_FALSE(Holds(written, "old contents"));
  EXPECT_EQ(std::filesystem::read_symlink(dir_.File("link.txt")), target);
}

}  // namespace
}  // namespace rompush::e2e
