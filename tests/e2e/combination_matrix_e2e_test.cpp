// Every mode with every port form, as users combine them: a port form
// (pseudo-terminal, rfc2217://, tcp:// and rfc2217+tls:// through the real
// ser2net) times a
// port set (one port, two byte lanes, two lanes of which the first is local
// and the second a network port) times a mode (block download with verify,
// character download, --map, --watch with two saves, command mode, the reset
// pulse). Each cell checks the exit status, what each simulator received
// against srec_cat, stderr, and for one port the report against the
// pseudo-terminal's with the port name swapped. A cell that cannot work
// (command mode on a port list, a reset pulse where no DTR can be switched)
// checks its error and that nothing reached any emulator.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ser2net_fixture.h"
#include "sim_fixture.h"
#include "support/process.h"
#include "support/report_text.h"
#include "test_certificates.h"

namespace rompush::e2e {
namespace {

using test::TempDir;

constexpr auto kDeadline = std::chrono::seconds(40);
constexpr unsigned kAddress = 0x200;
const std::string kWaiting = "to be written again (Ctrl-C ends)";

enum class Form { Pty, Rfc2217, Tcp, Rfc2217Tls };
enum class Ports { One, TwoLanes, LocalAndNetwork };
enum class Mode { Block, Character, Map, Watch, Command, ResetPulse };

struct Cell {
  Form PortForm;
  Ports PortSet;
  Mode RunMode;
};

const char* Name(Form form) {
  switch (form) {
    case Form::Pty: return "Pty";
    case Form::Rfc2217: return "Rfc2217";
    case Form::Tcp: return "Tcp";
    case Form::Rfc2217Tls: return "Rfc2217Tls";
  }
  return "?";
}

const char* Name(Ports ports) {
  switch (ports) {
    case Ports::One: return "OnePort";
    case Ports::TwoLanes: return "TwoLanes";
    case Ports::LocalAndNetwork: return "LocalAndNetworkLane";
  }
  return "?";
}

const char* Name(Mode mode) {
  switch (mode) {
    case Mode::Block: return "BlockVerify";
    case Mode::Character: return "Character";
    case Mode::Map: return "Map";
    case Mode::Watch: return "WatchTwoSaves";
    case Mode::Command: return "Command";
    case Mode::ResetPulse: return "ResetPulse";
  }
  return "?";
}

void PrintTo(const Cell& cell, std::ostream* out) {
  *out << Name(cell.PortForm) << " " << Name(cell.PortSet) << " " << Name(cell.RunMode);
}

std::vector<Cell> AllCells() {
  std::vector<Cell> cells;
  for (Form form : {Form::Pty, Form::Rfc2217, Form::Tcp, Form::Rfc2217Tls}) {
    for (Ports ports : {Ports::One, Ports::TwoLanes, Ports::LocalAndNetwork}) {
      if (form == Form::Pty && ports == Ports::LocalAndNetwork) continue;  // that is TwoLanes
      for (Mode mode : {Mode::Block, Mode::Character, Mode::Map, Mode::Watch, Mode::Command,
                        Mode::ResetPulse}) {
        cells.push_back({form, ports, mode});
      }
    }
  }
  return cells;
}

int LaneCount(Ports ports) { return ports == Ports::One ? 1 : 2; }

// The server's certificate, made once for every cell.
const TestCertificates& Certificates() {
  static const TestCertificates certificates;
  return certificates;
}

const char* Scheme(Form form) {
  return form == Form::Tcp ? "tcp" : form == Form::Rfc2217Tls ? "rfc2217+tls" : "rfc2217";
}

// The emulators of one cell: a simulator per port, a ser2net in front of
// each network one, and the ports as the user types them, in lane order.
class Bench {
 public:
  Bench(Form form, Ports ports) {
    for (int lane = 0; lane < LaneCount(ports); ++lane) {
      const bool local = form == Form::Pty || (ports == Ports::LocalAndNetwork && lane == 0);
      sims_.push_back(std::make_unique<SimHarness>(std::vector<std::string>{}));
      lines_.push_back(std::make_unique<PortCloseWatch>(sims_.back()->Port()));
      if (local) {
        ports_.push_back(sims_.back()->Port());
        continue;
      }
      // chardelay off: the matrix is about combinations; the default's cost
      // is the network tests' and the benchmark's.
      const Ser2netTls tls{Certificates().Server.Cert, Certificates().Server.Key, ""};
      servers_.push_back(std::make_unique<Ser2net>(sims_.back()->Port(), false,
                                                   form == Form::Rfc2217Tls ? &tls : nullptr));
      EXPECT_TRUE(servers_.back()->Listening());
      ports_.push_back(servers_.back()->Url(Scheme(form)));
      tls_ = tls_ || form == Form::Rfc2217Tls;
    }
  }

  const std::vector<std::string>& PortsAsTyped() const { return ports_; }
  // True once every simulator has cleared its line after count connections
  // (see PortCloseWatch): ser2net has closed each device by then.
  bool LinesCleared(int count, std::chrono::milliseconds deadline) {
    for (const auto& lines : lines_) {
      if (!lines->WaitForClearedLines(count, deadline)) return false;
    }
    return true;
  }
  // -C: with the port or the port list, and --lanes=N for a list.
  std::vector<std::string> PortArgs() const {
    std::string list;
    for (const std::string& port : ports_) list += (list.empty() ? "" : ",") + port;
    std::vector<std::string> args{"-C:" + list};
    if (ports_.size() > 1) args.push_back("--lanes=" + std::to_string(ports_.size()));
    if (tls_) args.insert(args.end(), {"--tls-ca", Certificates().Server.Cert});
    return args;
  }
  // Ends the servers, then the simulators, and collects what each received.
  std::vector<SimRun> Finish() {
    servers_.clear();
    std::vector<SimRun> runs(sims_.size());
    for (std::size_t k = 0; k < sims_.size(); ++k) sims_[k]->Finish(runs[k]);
    return runs;
  }

 private:
  std::vector<std::unique_ptr<SimHarness>> sims_;
  std::vector<std::unique_ptr<PortCloseWatch>> lines_;
  std::vector<std::unique_ptr<Ser2net>> servers_;
  std::vector<std::string> ports_;
  bool tls_ = false;  // a port over TLS: its server is checked against the test's certificate
};

// What srec_cat makes of the Intel HEX file for lane k of n (the whole image
// for one lane): the bytes each emulator must hold.
std::string SrecCatImage(const TempDir& dir, const std::string& hexFile, int n, int k) {
  const std::string out = dir.File("srec_cat_" + std::to_string(k) + ".bin");
  std::vector<std::string> args{hexFile, "-intel"};
  if (n > 1) {
    args.insert(args.end(), {"-split", std::to_string(n), std::to_string(k)});
  }
  args.insert(args.end(), {"-offset", "-" + std::to_string(kAddress / static_cast<unsigned>(n)),
                           "-o", out, "-binary"});
  const test::ProcessResult split = test::RunProcess("/usr/bin/srec_cat", args);
  EXPECT_EQ(split.ExitStatus, 0) << split.Stderr;
  return test::ReadFileBytes(out);
}

// A boxed line's text without the box.
std::string Unboxed(const std::string& line) {
  std::string text = line.substr(2, line.size() - 4);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool IsBoxed(const std::string& line) {
  return line.size() == 75 && line.compare(0, 2, "* ") == 0 && line.compare(73, 2, " *") == 0;
}

// A report made over port `from` as it reads over port `to`: every boxed
// line naming the port names the other one, and an upload line too long for
// its box puts the port on a line of its own.
std::string WithPortSwapped(const std::string& report, const std::string& from,
                            const std::string& to) {
  std::string result;
  for (std::size_t at = 0; at < report.size();) {
    const std::size_t end = std::min(report.find('\n', at), report.size() - 1) + 1;
    const std::string line = report.substr(at, end - at);
    at = end;
    const std::string bare = line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
    if (!IsBoxed(bare) || bare.find(from) == std::string::npos) {
      result += line;
      continue;
    }
    std::string text = Unboxed(bare);
    const std::string overPort = " over " + from + " ...";
    const bool uploadLine = text.size() > overPort.size() &&
                            text.compare(text.size() - overPort.size(), overPort.size(),
                                         overPort) == 0;
    text.replace(text.find(from), from.size(), to);
    if (uploadLine && text.size() > 71) {
      result += test::Box(text.substr(0, text.size() - to.size() - 5));
      result += test::Box(to + " ...");
    } else {
      result += test::Box(text);
    }
  }
  return result;
}

struct CellResult {
  test::ProcessResult Rompush;
  std::vector<SimRun> Sims;
  std::vector<std::string> Ports;
  std::vector<std::string> Expected;  // each emulator's image, from srec_cat
};

// Runs the mode of the cell over the bench and collects everything.
CellResult RunCell(const Cell& cell, Form form) {
  TempDir dir;
  const std::string hexFile = dir.File("fw.hex");
  // Character transfer is one exchange a byte: a smaller image.
  const std::size_t size = cell.RunMode == Mode::Character ? 160 : 2048 + 6;
  test::WriteFileBytes(hexFile, IntelHexText(PatternBytes(size, 3), kAddress));
  Bench bench(form, cell.PortSet);
  const std::vector<std::string> ports = bench.PortArgs();
  CellResult result;
  result.Ports = bench.PortsAsTyped();
  std::vector<std::string> args;
  switch (cell.RunMode) {
    case Mode::Block: args = {hexFile, "-E:6", "-W", "-V"}; break;
    case Mode::Character: args = {hexFile, "-E:6"}; break;
    case Mode::Map: args = {"--map", hexFile}; break;
    case Mode::Command: args = {"-X:5", "-I:2"}; break;
    case Mode::ResetPulse: args = {"-Z"}; break;
    case Mode::Watch: args = {hexFile, "-E:6", "-W", "--watch"}; break;
  }
  args.insert(args.end(), ports.begin(), ports.end());
  if (cell.RunMode != Mode::Watch) {
    result.Rompush = test::RunRompush(args, kDeadline);
  } else {
    test::StartedProcess rompush(ROMPUSH_BIN, args);
    EXPECT_TRUE(rompush.WaitForStderr(kWaiting, 1, kDeadline)) << rompush.Stderr();
    // ser2net drops a connection that comes while it still closes the device.
    EXPECT_TRUE(bench.LinesCleared(1, kDeadline));
    test::WriteFileBytes(hexFile, IntelHexText(PatternBytes(size + 64, 4), kAddress));
    EXPECT_TRUE(rompush.WaitForStderr(kWaiting, 2, kDeadline)) << rompush.Stderr();
    rompush.Signal(SIGINT);
    result.Rompush = rompush.Finish(kDeadline);
  }
  result.Sims = bench.Finish();
  const int n = LaneCount(cell.PortSet);
  for (int k = 0; k < n; ++k) result.Expected.push_back(SrecCatImage(dir, hexFile, n, k));
  return result;
}

class CombinationMatrix : public ::testing::TestWithParam<Cell> {};

TEST_P(CombinationMatrix, Cell) {
  const Cell cell = GetParam();
  const CellResult r = RunCell(cell, cell.PortForm);
  const test::ProcessResult& out = r.Rompush;
  ASSERT_TRUE(out.Exited) << out.Stdout << out.Stderr;
  const bool list = r.Ports.size() > 1;
  const bool network = cell.PortForm != Form::Pty;

  switch (cell.RunMode) {
    case Mode::Block:
    case Mode::Character:
    case Mode::Watch:
      EXPECT_EQ(out.ExitStatus, 0) << out.Stdout << out.Stderr;
      for (std::size_t k = 0; k < r.Sims.size(); ++k) {
        SCOPED_TRACE("lane " + std::to_string(k) + " over " + r.Ports[k]);
        EXPECT_EQ(r.Sims[k].SavedImage, r.Expected[k]);
        EXPECT_EQ(r.Sims[k].Record.Value("transfer"),
                  cell.RunMode == Mode::Character ? "char" : "block");
        if (cell.RunMode == Mode::Block) {
          EXPECT_EQ(r.Sims[k].Record.Value("verify"), "yes");
        }
        if (cell.RunMode == Mode::Watch) {
          EXPECT_EQ(r.Sims[k].Record.Value("sessions"), "2");
        }
      }
      if (cell.RunMode == Mode::Watch) {
        const std::string line = out.Stderr.substr(0, out.Stderr.find('\n') + 1);
        EXPECT_EQ(out.Stderr, line + line) << "two saves, two waits, nothing else";
        EXPECT_NE(line.find(kWaiting), std::string::npos) << out.Stderr;
      } else {
        EXPECT_EQ(out.Stderr, "");
      }
      break;
    case Mode::Map:
      EXPECT_EQ(out.ExitStatus, 0) << out.Stdout << out.Stderr;
      for (std::size_t k = 0; k < r.Sims.size(); ++k) {
        // Each lane names its port; one port's map is the pseudo-terminal's.
        if (list) {
          EXPECT_NE(out.Stdout.find(test::Box("Port " + r.Ports[k])), std::string::npos);
        }
        EXPECT_EQ(r.Sims[k].Record.Value("opens"), "0") << "a map connects to nothing";
      }
      EXPECT_EQ(out.Stderr, "");
      break;
    case Mode::Command:
      if (!list) {
        EXPECT_EQ(out.ExitStatus, 0) << out.Stdout << out.Stderr;
        EXPECT_EQ(out.Stderr, "");
        EXPECT_EQ(r.Sims[0].Record.Value("relay"), "5");
        EXPECT_EQ(r.Sims[0].Record.Value("mirror-bank"), "2");
        break;
      }
      // Commands go to one emulator: a port list is refused before any
      // connection, with the reason.
      EXPECT_NE(out.ExitStatus, 0) << out.Stdout;
      EXPECT_NE(out.Stderr.find("commands go to one emulator"), std::string::npos) << out.Stderr;
      for (const SimRun& sim : r.Sims) EXPECT_EQ(sim.Record.Value("bytes-received"), "0");
      break;
    case Mode::ResetPulse:
      // No form of this bench can switch DTR: a pseudo-terminal has no modem
      // lines, ser2net in front of one does not answer, raw TCP carries none.
      // One port of every form says why on stderr; a list is refused first,
      // with its reason.
      EXPECT_NE(out.ExitStatus, 0) << out.Stdout;
      if (list) {
        EXPECT_NE(out.Stderr.find("commands go to one emulator"), std::string::npos)
            << out.Stderr;
      } else {
        EXPECT_NE(out.Stderr.find("DTR"), std::string::npos) << out.Stderr;
      }
      for (const SimRun& sim : r.Sims) EXPECT_EQ(sim.Record.Value("bytes-received"), "0");
      break;
  }

  // One port: the report is the pseudo-terminal's, the port name swapped.
  if (network && !list && cell.RunMode != Mode::ResetPulse) {
    const CellResult pty = RunCell(cell, Form::Pty);
    EXPECT_EQ(out.Stdout, WithPortSwapped(pty.Rompush.Stdout, pty.Ports[0], r.Ports[0]));
  }
}

std::string CellName(const ::testing::TestParamInfo<Cell>& info) {
  return std::string(Name(info.param.PortForm)) + "_" + Name(info.param.PortSet) + "_" +
         Name(info.param.RunMode);
}

INSTANTIATE_TEST_SUITE_P(EveryForm, CombinationMatrix, ::testing::ValuesIn(AllCells()), CellName);

}  // namespace
}  // namespace rompush::e2e
