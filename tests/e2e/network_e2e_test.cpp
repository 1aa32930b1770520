// rompush over the network through the real ser2net in front of the
// simulator's pseudo-terminal, by both of its accepters.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "ser2net_fixture.h"
#include "sim_fixture.h"
#include "support/process.h"

namespace rompush::e2e {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

const std::string kDemoHex = ProjectFile("examples/demo.hex");
constexpr std::size_t kBoxWidth = 71;

std::string Boxed(const std::string& text) {
  std::string padded = text;
  padded.resize(std::max(text.size(), kBoxWidth), ' ');
  return "* " + padded + " *\n";
}

// A transcript of a local port with the upload line as a network port's name
// makes it: the name is too long for one line, so it goes on the next.
std::string WithNetworkPort(std::string transcript, const std::string& url) {
  const std::string line = "* Upload address range 0x00000000 to 0x00001FFF over {PORT} ...";
  const std::size_t at = transcript.find(line);
  if (at == std::string::npos) {
    return transcript;
  }
  const std::size_t end = transcript.find('\n', at) + 1;
  return transcript.replace(at, end - at,
                            Boxed("Upload address range 0x00000000 to 0x00001FFF over") +
                                Boxed(url + " ..."));
}

class NetworkEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(NetworkEndToEnd, BlockTransferWithVerify) {
  SimHarness sim({});
  Ser2net server(sim.Port());
  ASSERT_TRUE(server.Listening());
  const std::string url = server.Url(GetParam());
  SimRun run;
  run.Rompush = sim.Run({kDemoHex, "-C:" + url, "-E:6", "-W", "-V"});
  sim.Finish(run);
  ASSERT_TRUE(run.Rompush.Exited) << run.Rompush.Stderr;
  EXPECT_EQ(run.Rompush.ExitStatus, 0) << run.Rompush.Stderr;
  EXPECT_EQ(run.Rompush.Stdout, WithNetworkPort(ExpectedTranscript("download_demo_verify.txt"), url));
  EXPECT_EQ(run.Record.Value("transfer"), "block");
  EXPECT_EQ(run.SavedImage, ReadFileBytes(std::string(TESTS_SOURCE_DIR) + "/e2e/data/demo_image.bin"));
}

// Every data byte one exchange; 0xFF bytes (IAC) among them.
TEST_P(NetworkEndToEnd, CharacterTransfer) {
  TempDir dir;
  const std::vector<unsigned char> data = PatternBytes(512, 7);
  std::vector<unsigned char> withIac = data;
  for (std::size_t i = 0; i < withIac.size(); i += 5) {
    withIac[i] = 0xFF;
  }
  WriteFileBytes(dir.File("iac.hex"), IntelHexText(withIac, 0));
  SimHarness sim({});
  Ser2net server(sim.Port());
  ASSERT_TRUE(server.Listening());
  SimRun run;
  run.Rompush = sim.Run({dir.File("iac.hex"), "-C:" + server.Url(GetParam()), "-E:6"});
  sim.Finish(run);
  ASSERT_TRUE(run.Rompush.Exited) << run.Rompush.Stderr;
  EXPECT_EQ(run.Rompush.ExitStatus, 0) << run.Rompush.Stdout << run.Rompush.Stderr;
  EXPECT_EQ(run.Record.Value("transfer"), "char");
  EXPECT_EQ(run.SavedImage, std::string(withIac.begin(), withIac.end()));
}

TEST_P(NetworkEndToEnd, CommandMode) {
  SimHarness sim({});
  Ser2net server(sim.Port());
  ASSERT_TRUE(server.Listening());
  SimRun run;
  run.Rompush = sim.Run({"-R:500", "-I:2", "-X:7", "-C:" + server.Url(GetParam())});
  sim.Finish(run);
  ASSERT_TRUE(run.Rompush.Exited);
  EXPECT_EQ(run.Rompush.ExitStatus, 0) << run.Rompush.Stderr;
  EXPECT_EQ(run.Rompush.Stdout, ExpectedTranscript("command_all.txt"));
}

// A network port is never "not there" before a connect: each save connects
// and downloads as a run does, and Ctrl-C after a good last run exits 0.
TEST_P(NetworkEndToEnd, WatchConnectsOnEverySave) {
  const std::string waiting = "to be written again (Ctrl-C ends)";
  const auto deadline = std::chrono::seconds(20);
  TempDir dir;
  const std::string file = dir.File("fw.hex");
  WriteFileBytes(file, IntelHexText(PatternBytes(100, 1), 0));
  SimHarness sim({});
  PortCloseWatch lines(sim.Port());
  Ser2net server(sim.Port());
  ASSERT_TRUE(server.Listening());
  const auto rompush =
      sim.Start({file, "-C:" + server.Url(GetParam()), "-E:6", "-W", "--watch"});
  ASSERT_TRUE(rompush->WaitForStderr(waiting, 1, deadline)) << rompush->Stderr();
  // ser2net drops a connection that comes while it is still closing the
  // device of the last one: the next save comes once the simulator has seen
  // that close and cleared the line, as a user's next save would.
  ASSERT_TRUE(lines.WaitForClearedLines(1, deadline));
  WriteFileBytes(file, IntelHexText(PatternBytes(200, 2), 0));
  ASSERT_TRUE(rompush->WaitForStderr(waiting, 2, deadline)) << rompush->Stderr();
  rompush->Signal(SIGINT);
  const test::ProcessResult result = rompush->Finish(deadline);
  SimRun run;
  sim.Finish(run);
  ASSERT_TRUE(result.Exited);
  EXPECT_EQ(result.ExitStatus, 0) << result.Stderr;
  EXPECT_EQ(result.Stderr.find("is not there"), std::string::npos) << result.Stderr;
  std::size_t starts = 0;
  for (std::size_t at = result.Stdout.find("* Start Simulation"); at != std::string::npos;
       at = result.Stdout.find("* Start Simulation", at + 1)) {
    ++starts;
  }
  EXPECT_EQ(starts, 2u) << result.Stdout;
  const std::vector<unsigned char> last = PatternBytes(200, 2);
  EXPECT_EQ(run.SavedImage, std::string(last.begin(), last.end()));
}

INSTANTIATE_TEST_SUITE_P(Ser2net, NetworkEndToEnd, ::testing::Values("rfc2217", "tcp"));

// Over tcp:// the server owns the line: -B and -S are said to be ignored, in
// one line, and the download goes on at the server's settings; a command
// option beside an image file is named too, although its value is no number.
TEST(NetworkEndToEndTcp, LineSettingsAndCommandOptionsThatDoNotApplyAreNamed) {
  SimHarness sim({});
  Ser2net server(sim.Port());
  ASSERT_TRUE(server.Listening());
  const std::string url = server.Url("tcp");
  SimRun run;
  run.Rompush = sim.Run({kDemoHex, "-C:" + url, "-E:6", "-W", "-B:9600", "-S:1", "-I:zz"});
  sim.Finish(run);
  ASSERT_TRUE(run.Rompush.Exited);
  EXPECT_EQ(run.Rompush.ExitStatus, 0) << run.Rompush.Stderr;
  EXPECT_EQ(run.Rompush.Stderr,
            "rompush: -I:zz is ignored: an image file selects a download\n"
            "rompush: -B:9600 and -S:1 are ignored over " + url +
                ": the server owns the line settings (set them at the server)\n");
  EXPECT_EQ(run.SavedImage, ReadFileBytes(std::string(TESTS_SOURCE_DIR) + "/e2e/data/demo_image.bin"));
}

// ser2net in front of a pseudo-terminal cannot switch DTR and does not answer:
// the reset pulse fails after its bound, with the reason on stderr; a raw
// port has no DTR at all.
TEST(NetworkEndToEndReset, ResetPulseFailsClearlyWhereDtrCannotBeSwitched) {
  // A simulator and a server for each scheme: ser2net may still be closing
  // the device of one connection when the next one arrives, and then drops it.
  for (const char* scheme : {"rfc2217", "tcp"}) {
    SimHarness sim({});
    Ser2net server(sim.Port());
    ASSERT_TRUE(server.Listening());
    const test::ProcessResult result = sim.Run({"-C:" + server.Url(scheme), "-Z", "-X:5"});
    ASSERT_TRUE(result.Exited) << scheme;
    EXPECT_EQ(result.ExitStatus, 120) << scheme << result.Stdout;
    EXPECT_NE(result.Stderr.find(std::string(scheme) == "tcp" ? "carries no DTR line"
                                                                : "did not confirm DTR off"),
              std::string::npos)
        << result.Stderr;
    SimRun run;
    sim.Finish(run);
    EXPECT_EQ(run.Record.Value("bytes-received"), "0") << scheme;
  }
}

// Bad port forms are refused by validation, before anything is connected;
// a name that does not resolve fails at the connection, with the reason.
TEST(NetworkEndToEndInput, BadPortFormsAreClearErrors) {
  struct Case {
    std::string Port;
    const char* Why;
  };
  const Case cases[] = {{"ftp://127.0.0.1:2000", "unknown scheme 'ftp'"},
                        {"rfc2217://127.0.0.1", "no port number"},
                        {"rfc2217://127.0.0.1:0", "out of range"},
                        {"tcp://127.0.0.1:65536", "out of range"},
                        {"tcp://:2000", "no host"}};
  for (const Case& c : cases) {
    const test::ProcessResult result = test::RunRompush({"-C:" + c.Port, "-X:5"});
    ASSERT_TRUE(result.Exited) << c.Port;
    EXPECT_NE(result.ExitStatus, 0) << c.Port;
    EXPECT_NE(result.Stdout.find("Error: the comport does not exist !"), std::string::npos);
    EXPECT_NE(result.Stderr.find(c.Why), std::string::npos) << c.Port << ": " << result.Stderr;
  }
  const test::ProcessResult unresolved =
      test::RunRompush({"-C:rfc2217://no-such-host.invalid:2000", "-X:5"});
  ASSERT_TRUE(unresolved.Exited);
  EXPECT_NE(unresolved.ExitStatus, 0);
  EXPECT_NE(unresolved.Stderr.find("no-such-host.invalid"), std::string::npos) << unresolved.Stderr;
  EXPECT_NE(unresolved.Stderr.find("(port rfc2217://no-such-host.invalid:2000)"), std::string::npos)
      << "the diagnostic names the port as typed: " << unresolved.Stderr;
}

}  // namespace
}  // namespace rompush::e2e
