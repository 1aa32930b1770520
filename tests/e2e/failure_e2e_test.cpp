// Every failure the simulator can provoke, in download and command mode:
// the report line and the lines before it, the exit status, how far the
// exchange got on the wire, and the port closed afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_fixture.h"

namespace rompush::e2e {
namespace {

using test::TempDir;
using test::WriteFileBytes;

struct FailureCase {
  const char* Name;
  std::vector<std::string> SimArgs;
  std::vector<std::string> RompushArgs;  // "{IMAGE300}": a raw 300-byte image at address 0
  const char* Transcript;
  int Status;
  const char* Commands;  // as the simulator received them
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.Name; }

class FailureEndToEnd : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureEndToEnd, ReportsStopsAndClosesThePort) {
  const FailureCase& c = GetParam();
  TempDir dir;
  const std::vector<unsigned char> data = PatternBytes(300, 11);
  WriteFileBytes(dir.File("image300.bin"), std::string(data.begin(), data.end()));
  std::vector<std::string> args;
  for (const std::string& arg : c.RompushArgs) {
    args.push_back(arg == "{IMAGE300}" ? dir.File("image300.bin")
                   : arg == "{DEMO}"   ? ProjectFile("examples/demo.hex")
                                       : arg);
  }
  const SimRun run = RunAgainstSim(c.SimArgs, args);
  ASSERT_TRUE(run.Rompush.Exited) << run.Rompush.Stdout;
  EXPECT_EQ(WithPortPlaceholder(run.Rompush.Stdout, run.Port), ExpectedTranscript(c.Transcript));
  EXPECT_EQ(run.Rompush.ExitStatus, c.Status);
  EXPECT_EQ(run.Record.Value("commands"), c.Commands) << run.Record.Text;
  EXPECT_TRUE(run.SimEnded);
  EXPECT_EQ(run.Record.Value("opens"), "1") << run.Record.Text;
  EXPECT_EQ(run.Record.Value("closes"), "1") << run.Record.Text;
}

const std::vector<std::string> kDemoBlock = {"{DEMO}", "-C:{PORT}", "-E:6", "-W", "-T:200"};

INSTANTIATE_TEST_SUITE_P(
    Download, FailureEndToEnd,
    testing::Values(
        // The port is held by another program (the simulator itself, with
        // --lock): opening fails; the upload line is printed before.
        FailureCase{"OpenFails", {"--lock"}, kDemoBlock, "fail_open.txt", 201, ""},
        FailureCase{"NackToD", {"--fault", "cmd=D,nack"}, kDemoBlock, "fail_d_nack.txt", 211, "D"},
        FailureCase{"SilentFirmwareQuery",
                    {"--fault", "cmd=1,silent"},
                    kDemoBlock,
                    "fail_query_1.txt",
                    213,
                    "D 1"},
        // A pause inside the status answer longer than the 100 ms a query
        // byte may take.
        FailureCase{"PauseInStatusAnswer",
                    {"--fault", "cmd=U,pause=300"},
                    kDemoBlock,
                    "fail_query_u.txt",
                    213,
                    "D 1 Q U"},
        FailureCase{"SilenceOnEpromType",
                    {"--fault", "cmd=E/2,silent"},
                    kDemoBlock,
                    "fail_e_silent.txt",
                    210,
                    "D 1 Q U E6"},
        FailureCase{"OtherByteOnAddress",
                    {"--fault", "cmd=#,byte=41"},
                    kDemoBlock,
                    "fail_address_other.txt",
                    212,
                    "D 1 Q U E6 #"},
        // 300 bytes: the second block is refused; 256 bytes were handed over.
        FailureCase{"NackToSecondBlock",
                    {"--fault", "block=2,nack"},
                    {"{IMAGE300}", "-O:0", "-C:{PORT}", "-E:6", "-W"},
                    "fail_block2_nack.txt",
                    211,
                    "D 1 Q U E6 #00000000 S0000012C W"},
        // Character transfer: no confirmation for the first digit of the
        // tenth byte (data character 19).
        FailureCase{"SilenceOnTenthByte",
                    {"--fault", "data=19,silent"},
                    {"{IMAGE300}", "-O:0", "-C:{PORT}", "-E:6", "-T:200"},
                    "fail_char10_silent.txt",
                    210,
                    "D 1 Q U E6 #00000000 S0000012C :"},
        FailureCase{"NackToCrc",
                    {"--fault", "cmd=&/5,nack"},
                    kDemoBlock,
                    "fail_crc_nack.txt",
                    211,
                    "D 1 Q U E6 #00000000 S00002000 W &1C7A"},
        FailureCase{"NackToVerify",
                    {"--fault", "cmd=V,nack"},
                    {"{DEMO}", "-C:{PORT}", "-E:6", "-W", "-V"},
                    "fail_verify_nack.txt",
                    211,
                    "D 1 Q U E6 #00000000 S00002000 W &1C7A V"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Command, FailureEndToEnd,
    testing::Values(
        FailureCase{
            "OpenFails", {"--lock"}, {"-C:{PORT}", "-X:7"}, "command_open_fail.txt", 201, ""},
        // A NACK to the "0" of X07: neither the bank nor the
        // reset time follows.
        FailureCase{"NackInsideRelayCommand",
                    {"--fault", "cmd=X/2,nack"},
                    {"-C:{PORT}", "-X:7", "-I:2", "-R:50"},
                    "command_relay_nack.txt",
                    211,
                    "D 2 U X0"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.Name); });

// The failure line names the block or byte whose confirmation failed: its
// number and its address; both digits of a byte name the same byte.
TEST(FailureEndToEnd, TheFailureLineNamesTheBlockOrTheByte) {
  TempDir dir;
  const std::vector<unsigned char> data = PatternBytes(300, 11);
  WriteFileBytes(dir.File("image300.bin"), std::string(data.begin(), data.end()));
  const std::vector<std::string> chars = {dir.File("image300.bin"), "-O:0", "-C:{PORT}", "-E:6"};
  const struct {
    const char* Fault;
    std::vector<std::string> Args;
    const char* Where;
  } cases[] = {
      {"block=3,nack", {ProjectFile("examples/demo.hex"), "-C:{PORT}", "-E:6", "-W"},
       "(data block 3 of 64 at 0x00000100)"},
      {"block=64,nack", {ProjectFile("examples/demo.hex"), "-C:{PORT}", "-E:6", "-W"},
       "(data block 64 of 64 at 0x00001F80)"},
      {"data=21,nack", chars, "(data byte 11 of 300 at 0x0000000A)"},  // its high digit
      {"data=22,nack", chars, "(data byte 11 of 300 at 0x0000000A)"},  // its low digit
      {"data=1,nack", chars, "(data byte 1 of 300 at 0x00000000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fault);
    const SimRun run = RunAgainstSim({"--fault", c.Fault}, c.Args);
    ASSERT_TRUE(run.Rompush.Exited);
    EXPECT_EQ(run.Rompush.ExitStatus, 211);
    EXPECT_NE(run.Rompush.Stderr.find(std::string("Receive NACK. ") + c.Where), std::string::npos)
        << run.Rompush.Stderr;
  }
}

// The line goes down in the middle of the third data block: rompush reports
// the system error at once and ends; the block's bytes are counted. Without
// a confirmation timeout (-T:0) only the hang-up can end the run in time.
TEST(FailureEndToEnd, HangUpDuringTheTransfer) {
  // 25 command bytes before the data, two blocks of 258, then 100 bytes into
  // the third block.
  const SimRun run =
      RunAgainstSim({"--hangup-after", std::to_string(25 + 2 * 258 + 100)},
                    {ProjectFile("examples/demo.hex"), "-C:{PORT}", "-E:6", "-W", "-T:0"});
  ASSERT_TRUE(run.Rompush.Exited) << run.Rompush.Stdout;
  EXPECT_EQ(WithPortPlaceholder(run.Rompush.Stdout, run.Port),
            ExpectedTranscript("fail_hangup_block.txt"));
  EXPECT_EQ(run.Rompush.ExitStatus, 120);
  EXPECT_EQ(run.Record.Value("hangup"), "after 641 bytes");
  EXPECT_EQ(run.Record.Value("blocks"), "2");
}

}  // namespace
}  // namespace rompush::e2e
