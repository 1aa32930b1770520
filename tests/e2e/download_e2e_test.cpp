// Downloads through the real rompush binary to the emulator simulator: the
// console transcript byte for byte, and what reached the emulator from the
// simulator's record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/srecord_fixtures.h"
#include "sim_fixture.h"

namespace rompush::e2e {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The demo firmware that the fixed-command tests load. Its expected traffic is #00000000 S00002000
// and &1C7A: 0x2000 = 8192 bytes from address 0 with CRC 1C7A. A change to the file breaks those
// literals, the transcripts and demo_image.bin together.
const std::string kDemoHex = ProjectFile("examples/demo.hex");

// The bytes the simulator must have saved after loading kDemoHex. They are read from a stored
// binary and not decoded from the hex file here, so a decoding error in rompush cannot hide in the
// expected value.
std::string DemoImage() {
  return ReadFileBytes(std::string(TESTS_SOURCE_DIR) + "/e2e/data/demo_image.bin");
}

// Replaces the first occurrence and returns the text unchanged when there is none. DownloadSizes
// relies on the second case: the commands of an aborted run hold no {S} or {CRC}, and its nested
// calls then leave them as they are.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// rompush's transcript is the expected one, it ended with the status, and
// the simulator saw the port opened once and closed again; stderr holds the
// diagnostics given (none by default).
void ExpectRun(const SimRun& run, const std::string& transcript, int status,
               const std::string& diagnostics = "") {
  // A failed ASSERT leaves this helper but not the test that called it, so the caller's own checks
  // still run after it.
  ASSERT_TRUE(run.Rompush.Exited) << run.Rompush.Stdout;
  // The port name differs from run to run, so it is turned into a placeholder before the
  // byte-for-byte comparison.
  EXPECT_EQ(WithPortPlaceholder(run.Rompush.Stdout, run.Port), transcript);
  EXPECT_EQ(run.Rompush.ExitStatus, status);
  // The comparison is exact, not a search: one extra or missing diagnostic line fails the run, and
  // a caller that expects stderr output must pass the whole of it, line ends included.
  EXPECT_EQ(run.Rompush.Stderr, diagnostics);
  EXPECT_TRUE(run.SimEnded);
  EXPECT_EQ(run.Record.Value("opens"), "1") << run.Record.Text;
  EXPECT_EQ(run.Record.Value("closes"), "1") << run.Record.Text;
}

// Returns the four hex digits after "* CRC16: " (9 characters, hence at + 9), or an empty string
// when the report has no such line, so that a comparison with the simulator's CRC fails instead of
// substr throwing.
std::string CrcLine(const std::string& stdoutText) {
  const std::size_t at = stdoutText.find("* CRC16: ");
  return at == std::string::npos ? "" : stdoutText.substr(at + 9, 4);
}

TEST(DownloadEndToEnd, DemoImageInBlockTransfer) {
  // The start address given with -J does not show up in the traffic: the expected command is
  // J00000000, the same as in the runs without -J.
  const SimRun run = RunAgainstSim({}, {kDemoHex, "-C:{PORT}", "-E:6", "-W", "-J:1234"});
  ExpectRun(run, ExpectedTranscript("download_demo.txt"), 0);
  EXPECT_EQ(run.Record.Value("commands"), "D 1 Q U E6 #00000000 S00002000 W &1C7A J00000000");
  EXPECT_EQ(run.Record.Value("transfer"), "block");
  // 8192 bytes in 64 blocks makes 128 bytes a block.
  EXPECT_EQ(run.Record.Value("blocks"), "64");
  EXPECT_EQ(run.Record.Value("crc-received"), "1C7A");
  EXPECT_EQ(run.Record.Value("crc-computed"), "1C7A");
  EXPECT_EQ(CrcLine(run.Rompush.Stdout), run.Record.Value("crc-computed"));
  EXPECT_EQ(run.SavedImage, DemoImage());
}

// Uses the same transcript file as the block transfer, so the report must not depend on the
// transfer kind. The difference shows in the commands, ":" in place of "W", and in the simulator's
// transfer record.
TEST(DownloadEndToEnd, DemoImageInCharacterTransfer) {
  const SimRun run = RunAgainstSim({}, {kDemoHex, "-C:{PORT}", "-E:6"});
  ExpectRun(run, ExpectedTranscript("download_demo.txt"), 0);
  EXPECT_EQ(run.Record.Value("commands"), "D 1 Q U E6 #00000000 S00002000 : &1C7A J00000000");
  EXPECT_EQ(run.Record.Value("transfer"), "char");
  EXPECT_EQ(run.Record.Value("data-bytes"), "8192");
  EXPECT_EQ(run.Record.Value("crc-computed"), "1C7A");
  EXPECT_EQ(run.SavedImage, DemoImage());
}

// An image of our own with a gap and a load address above 64 KiB: the
// simulator receives exactly the file's image, gap filled with 0xFF.
TEST(DownloadEndToEnd, ImageWithGapArrivesWhole) {
  TempDir dir;
  std::vector<unsigned char> data = PatternBytes(3000, 7);
  // The expected bytes are set to 0xFF over the same half-open range, 1000 up to but not including
  // 1700, that IntelHexText gets as the gap. The two must stay equal, or the saved image no longer
  // matches.
  for (std::size_t i = 1000; i < 1700; ++i) data[i] = 0xFF;
  WriteFileBytes(dir.File("gap.hex"), IntelHexText(data, 0x1F800, {{1000, 1700}}));
  const SimRun run = RunAgainstSim({}, {dir.File("gap.hex"), "-C:{PORT}", "-E:6", "-W"});
  ASSERT_EQ(run.Rompush.ExitStatus, 0) << run.Rompush.Stdout;
  // The last address is 0x1F800 + 3000 - 1 = 0x203B7, so the image also crosses the 64 KiB
  // boundary at 0x20000. The searched text stops before the port name, which varies.
  EXPECT_NE(run.Rompush.Stdout.find("* Upload address range 0x0001F800 to 0x000203B7 over "),
            std::string::npos);
  EXPECT_EQ(run.Record.Value("address"), "0001F800");
  EXPECT_EQ(run.Record.Value("size"), "00000BB8");
  EXPECT_EQ(run.SavedImage, std::string(data.begin(), data.end()));
  EXPECT_EQ(CrcLine(run.Rompush.Stdout), run.Record.Value("crc-computed"));
}

// An S19 file needs no start address (-O): its records carry the addresses.
TEST(DownloadEndToEnd, SRecordImageArrivesWhole) {
  TempDir dir;
  std::vector<unsigned char> data = PatternBytes(2500, 11);
  for (std::size_t i = 600; i < 900; ++i) data[i] = 0xFF;
  WriteFileBytes(dir.File("fw.S19"), test::S19Text(data, 0xC000, {{600, 900}}));
  const SimRun run = RunAgainstSim({}, {dir.File("fw.S19"), "-C:{PORT}", "-E:6", "-W"});
  ASSERT_EQ(run.Rompush.ExitStatus, 0) << run.Rompush.Stdout;
  EXPECT_NE(run.Rompush.Stdout.find("* Extract the Motorola S-record file ...  "),
            std::string::npos);
  // 2500 bytes are 0x9C4, so the range ends at 0xC000 + 0x9C3 = 0xC9C3.
  EXPECT_NE(run.Rompush.Stdout.find("* Upload address range 0x0000C000 to 0x0000C9C3 over "),
            std::string::npos);
  EXPECT_EQ(run.Record.Value("address"), "0000C000");
  EXPECT_EQ(run.Record.Value("size"), "000009C4");
  EXPECT_EQ(run.SavedImage, std::string(data.begin(), data.end()));
  EXPECT_EQ(CrcLine(run.Rompush.Stdout), run.Record.Value("crc-computed"));
}

// The emulator takes 2000 ms to confirm "V": more than the configured 1500,
// within the 3000 that "V" alone gets.
TEST(DownloadEndToEnd, VerifyMayTakeLongerThanTheTimeout) {
  const SimRun run = RunAgainstSim({"--fault", "cmd=V,delay=2000"},
                                   {kDemoHex, "-C:{PORT}", "-E:6", "-W", "-V", "-T:1500"});
  ExpectRun(run, ExpectedTranscript("download_demo_verify.txt"), 0);
  EXPECT_EQ(run.Record.Value("commands"), "D 1 Q U E6 #00000000 S00002000 W &1C7A V J00000000");
  EXPECT_EQ(run.Record.Value("verify"), "yes");
  // Shows that the delay really took place; without it the test would also pass if the fault had
  // never been applied.
  EXPECT_GE(run.RompushMillis, 2000);
}

// After "V" the configured timeout holds again: "J" confirmed after 1500 ms
// fails with -T:500, although "V" confirmed after 1000 ms passed.
TEST(DownloadEndToEnd, TimeoutReturnsToTheConfiguredValueAfterVerify) {
  // The 1500 ms for "J" lie between the two limits on purpose: above the configured 500, so the
  // run must fail, but below the 3000 of "V", so a timeout left at the value for "V" would let it
  // pass.
  const SimRun run = RunAgainstSim({"--fault", "cmd=V,delay=1000", "--fault", "cmd=J,delay=1500"},
                                   {kDemoHex, "-C:{PORT}", "-E:6", "-W", "-V", "-T:500"});
  ExpectRun(
      run, ExpectedTranscript("download_demo_verify_late_jump.txt"), 210,
      "rompush: " + run.Port +
          " failed: Error COMPORT: [0x60200210] - Timeout while receive "
          "ACK/NACK. (the start command J00000000); check that the emulator is on and connected, "
          "and the bit rate (-B)\n");
  // The unconfirmed start command stands in the record as a bare "J", without the address that a
  // completed one shows.
  EXPECT_EQ(run.Record.Value("commands"), "D 1 Q U E6 #00000000 S00002000 W &1C7A V J");
}

TEST(DownloadEndToEnd, BankAndResetTime) {
  const SimRun run = RunAgainstSim({}, {kDemoHex, "-C:{PORT}", "-E:6", "-W", "-M:2", "-R:50"});
  ExpectRun(run, ExpectedTranscript("download_demo_bank_reset.txt"), 0);
  // The bank goes out before the EPROM type and the reset time after it. The option is decimal and
  // the command hexadecimal: 50 becomes R0032.
  EXPECT_EQ(run.Record.Value("commands"),
            "D 1 Q U M2 E6 R0032 #00000000 S00002000 W &1C7A J00000000");
  EXPECT_EQ(run.Record.Value("sram-bank"), "2");
  EXPECT_EQ(run.Record.Value("reset-time"), "50");
}

TEST(DownloadEndToEnd, Vrx1GetsNoSettingsAndTheRunAborts) {
  const SimRun run = RunAgainstSim({"--model", "vrx1"},
                                   {kDemoHex, "-C:{PORT}", "-E:6", "-W", "-M:1", "-R:50", "-V"});
  // The report line is "EPROM type missing!"; stderr says the model is why.
  ExpectRun(run, ExpectedTranscript("download_vrx1_abort.txt"), 100,
            "rompush: the emulator reports model \"VRX1\" (a VRX1): a download needs a VRX2, so "
            "it stopped after the queries; M1, E6, R0032, the image and V not sent\nrompush: " +
                run.Port + " failed: download aborted (no EPROM type command sent)\n");
  // The three queries and the "D 1" before them are all that may arrive: the model is known after
  // them, and neither settings nor data follow.
  EXPECT_EQ(run.Record.Value("commands"), "D 1 Q U");
}

TEST(DownloadEndToEnd, MissingEpromTypeAbortsAfterTheBank) {
  const SimRun run = RunAgainstSim({}, {kDemoHex, "-C:{PORT}", "-W", "-M:1"});
  ExpectRun(run, ExpectedTranscript("download_no_type_abort.txt"), 100,
            "rompush: no EPROM type given: a download needs -E:TYPE (1 to 6, 6 = 27512); nothing "
            "was loaded\nrompush: " +
                run.Port + " failed: download aborted (no EPROM type command sent)\n");
  // M1 is still sent because the bank comes before the EPROM type in the sequence; the run stops
  // at the point where the E command would be due.
  EXPECT_EQ(run.Record.Value("commands"), "D 1 Q U M1");
}

// Raw binary images of chosen sizes at address 0: the size checks per EPROM
// type and the empty image.
struct SizeCase {
  // Becomes the last part of the test's name, so it must be unique in the list and made of letters
  // and digits.
  const char* Name;
  std::size_t Size;
  const char* EpromType;
  // The transcript may hold "####" where the CRC belongs; the test fills it in from the
  // simulator's record.
  const char* Transcript;
  int Status;
  const char* Commands;  // "{S}" and "{CRC}" filled in
  // Must not be null: the test reads its first character to tell a success with a warning from one
  // with empty stderr.
  const char* Failure;   // the step of the stderr line of a failed run; a success's warning
};

// GoogleTest finds this by argument type and prints the case's name in failure messages instead of
// the raw bytes of the struct.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.Name; }

class DownloadSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(DownloadSizes, SizeCheckAndTransfer) {
  const SizeCase& c = GetParam();
  TempDir dir;
  const std::vector<unsigned char> data = PatternBytes(c.Size, 3);
  WriteFileBytes(dir.File("image.bin"), std::string(data.begin(), data.end()));
  const SimRun run = RunAgainstSim(
      {}, {dir.File("image.bin"), "-C:{PORT}", std::string("-E:") + c.EpromType, "-W", "-O:0"});
  // The CRC is not written down per case. The simulator's own result goes into both the expected
  // transcript and the expected "&" command, so the reported, the sent and the computed value must
  // agree.
  const std::string crc = run.Record.Value("crc-computed");
  // Three forms of stderr: a nonzero status wraps Failure in the abort line with the port, status
  // 0 with a text expects it as a plain warning, and status 0 with an empty text expects nothing.
  ExpectRun(run, Replace(ExpectedTranscript(c.Transcript), "####", crc), c.Status,
            c.Status != 0 ? "rompush: " + run.Port + " failed: download aborted (" + c.Failure + ")\n"
            : *c.Failure != 0 ? "rompush: " + std::string(c.Failure) + "\n"
                              : std::string());
  char size[16];
  // Eight hex digits with leading zeros, as the S command carries them: 65536 becomes 00010000 and
  // 2049 becomes 00000801.
  std::snprintf(size, sizeof size, "%08zX", c.Size);
  EXPECT_EQ(run.Record.Value("commands"), Replace(Replace(c.Commands, "{S}", size), "{CRC}", crc));
  // An aborted run stops before the data, so there is no image to compare.
  if (c.Status == 0) {
    EXPECT_EQ(run.SavedImage, std::string(data.begin(), data.end()));
  }
}

// The sizes sit on the limits. 65536 bytes just fill a 27512 and 65537 abort with status 100 after
// E6, while 2049 bytes for a 2716 bring a warning and are still loaded whole.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, DownloadSizes,
    testing::Values(SizeCase{"Full27512", 65536, "6", "download_27512_full.txt", 0,
                             "D 1 Q U E6 #00000000 S{S} W &{CRC} J00000000", ""},
                    SizeCase{"TooBigFor27512", 65537, "6", "download_27512_too_big.txt", 100,
                             "D 1 Q U E6", "the image is larger than the 27512 holds"},
                    SizeCase{"WarningFor2716", 2049, "1", "download_2716_warning.txt", 0,
                             "D 1 Q U E1 #00000000 S{S} W &{CRC} J00000000",
                             "warning: the image is 2049 bytes, more than the 2716 holds (2048 "
                             "bytes): check the EPROM type (-E)"},
                    SizeCase{"EmptyImage", 0, "6", "download_empty.txt", 0,
                             "D 1 Q U E6 #00000000 S00000000 W &0000 J00000000", ""}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.Name); });

// The warning line for every type below the 27512, one byte over capacity;
// the download goes on.
TEST(DownloadEndToEnd, WarningForEachSmallerEpromType) {
  // The 2716 and the 27512 are left out because DownloadSizes covers them.
  const struct {
    int Type;
    std::size_t Capacity;
    const char* Name;
  } kTypes[] = {{2, 4096, "2732"}, {3, 8192, "2764"}, {4, 16384, "27128"}, {5, 32768, "27256"}};
  for (const auto& type : kTypes) {
    SCOPED_TRACE(type.Name);
    TempDir dir;
    // Both sides of the limit: for the 2732, 4096 bytes must load without the warning and 4097
    // with it.
    for (const std::size_t size : {type.Capacity, type.Capacity + 1}) {
      const std::vector<unsigned char> data = PatternBytes(size, 5);
      WriteFileBytes(dir.File("image.bin"), std::string(data.begin(), data.end()));
      const SimRun run = RunAgainstSim({}, {dir.File("image.bin"), "-C:{PORT}",
                                            "-E:" + std::to_string(type.Type), "-W", "-O:0"});
      const std::string typeLine = std::string("* EPROM Type ") + type.Name + " aktiv";
      const std::string warning =
          std::string("* Warning, The data is too big for the EPROM ") + type.Name + " !";
      EXPECT_NE(run.Rompush.Stdout.find(typeLine), std::string::npos);
      // Compares two truth values, so a warning at exact capacity fails just as a missing one
      // above it does.
      EXPECT_EQ(run.Rompush.Stdout.find(warning) != std::string::npos, size > type.Capacity)
          << size;
      EXPECT_EQ(run.Rompush.ExitStatus, 0);
      EXPECT_EQ(run.SavedImage.size(), size);
    }
  }
}

// rompush's CRC against the simulator's own and against a third,
// independent implementation (python3-crcmod) when it is installed.
TEST(DownloadEndToEnd, CrcAgreesWithIndependentImplementations) {
  TempDir dir;
  WriteFileBytes(dir.File("check.bin"), "123456789");
  // Checks the simulator's CRC first, without rompush: BB3D is the published check value of this
  // CRC-16 for the text "123456789". Later comparisons lean on that result.
  const test::ProcessResult check = test::RunProcess(VRXSIM_BIN, {"--crc", dir.File("check.bin")});
  EXPECT_EQ(check.Stdout, "BB3D\n");

  // Python ends with a nonzero status when the import fails; the third comparison is then skipped
  // and the test still passes on the other two.
  const bool haveCrcmod =
      test::RunProcess("/usr/bin/python3", {"-c", "import crcmod.predefined"}).ExitStatus == 0;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    // The sizes are 1777, 2554 and 3331 bytes, none of them a multiple of 128, so the last block
    // is not a full one.
    const std::vector<unsigned char> data = PatternBytes(1000 + seed * 777, seed);
    WriteFileBytes(dir.File("random.bin"), std::string(data.begin(), data.end()));
    const SimRun run =
        RunAgainstSim({}, {dir.File("random.bin"), "-C:{PORT}", "-E:6", "-W", "-O:0"});
    ASSERT_EQ(run.Rompush.ExitStatus, 0) << run.Rompush.Stdout;
    EXPECT_EQ(CrcLine(run.Rompush.Stdout), run.Record.Value("crc-computed"));
    EXPECT_EQ(run.Record.Value("crc-received"), run.Record.Value("crc-computed"));
    if (haveCrcmod) {
      // %04X keeps leading zeros and upper case so that the text can match the four digits of the
      // report; print adds the line end that the comparison expects.
      const test::ProcessResult crcmod = test::RunProcess(
          "/usr/bin/python3",
          {"-c",
           "import sys, crcmod.predefined; "
           "print('%04X' % crcmod.predefined.mkCrcFun('crc-16')(open(sys.argv[1], 'rb').read()))",
           dir.File("random.bin")});
      EXPECT_EQ(crcmod.Stdout, CrcLine(run.Rompush.Stdout) + "\n");
    }
  }
}

}  // namespace
}  // namespace rompush::e2e
