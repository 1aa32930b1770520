// The real rompush binary in download mode, run up to the end of loading:
// stdout byte for byte against tests/image/expected and the exit status.
// A load that succeeds goes on to the download sequence, which nobody
// answers here: the transcript is compared up to the loader's star line and
// the run must not succeed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/hex_fixtures.h"
#include "support/process.h"
#include "support/pseudo_terminal.h"
#include "support/report_text.h"

namespace rompush {
namespace {

using test::Bytes;
using test::DataRecord;
using test::JoinLines;
using test::kEndRecord;
using test::LinearRecord;

using test::kStar;

std::string Expected(const std::string& name) { return test::ExpectedTranscript("image", name); }

// Everything up to and including the first star line after the loader's "ok".
std::string UpToLoadedStarLine(const std::string& out) {
  const std::string ok = "* ok" + std::string(69, ' ') + " *\n";
  const std::size_t at = out.find(ok);
  if (at == std::string::npos) {
    return out;
  }
  const std::size_t star = out.find(kStar, at + ok.size());
  return star == std::string::npos ? out : out.substr(0, star + kStar.size());
}

class DownloadTranscript : public testing::Test {
 protected:
  test::ProcessResult Run(const std::string& file, std::vector<std::string> options) {
    std::vector<std::string> args = {file, "-C:" + pty_.PortName(), "-E:6", "-T:200"};
    args.insert(args.end(), options.begin(), options.end());
    const test::ProcessResult run = test::RunRompush(args, std::chrono::seconds(30));
    EXPECT_TRUE(run.Exited) << "signal " << run.Signal;
    return run;
  }

  void ExpectFailedLoad(const std::string& file, const std::string& expected) {
    SCOPED_TRACE(expected);
    const test::ProcessResult run = Run(file, {});
    EXPECT_EQ(run.Stdout, Expected(expected));
    EXPECT_EQ(run.ExitStatus, 1);
  }

  test::ProcessResult ExpectLoaded(const std::string& file, std::vector<std::string> options,
                                   const std::string& expected) {
    SCOPED_TRACE(expected);
    const test::ProcessResult run = Run(file, std::move(options));
    EXPECT_EQ(UpToLoadedStarLine(run.Stdout), Expected(expected));
    EXPECT_NE(run.ExitStatus, 0) << "nobody answered the download";
    return run;
  }

  test::PseudoTerminal pty_;
  test::TempDir dir_;
};

TEST_F(DownloadTranscript, WrongChecksumOnLineSeven) {
  std::string text;
  for (unsigned i = 0; i < 9; ++i) {
    std::string line = DataRecord(0x20 * i, Bytes(32, static_cast<std::uint8_t>(i)));
    if (i == 6) {
      line.back() = line.back() == '0' ? '1' : '0';
    }
    text += line + "\r\n";
  }
  test::WriteFileBytes(dir_.File("firmware.hex"), text + kEndRecord + "\r\n");
  ExpectFailedLoad(dir_.File("firmware.hex"), "hex_checksum_line_7.txt");
}

TEST_F(DownloadTranscript, EndRecordOnly) {
  test::WriteFileBytes(dir_.File("end.hex"), JoinLines({kEndRecord}));
  ExpectFailedLoad(dir_.File("end.hex"), "hex_end_record_only.txt");
}

TEST_F(DownloadTranscript, SpanThatCannotBeHeld) {
  test::WriteFileBytes(dir_.File("far.hex"),
                       JoinLines({DataRecord(0x0000, Bytes(16, 0)), LinearRecord(0xFFFF),
                                  DataRecord(0xFFF0, Bytes(16, 0)), kEndRecord}));
  ExpectFailedLoad(dir_.File("far.hex"), "hex_span_too_large.txt");
}

TEST_F(DownloadTranscript, EmptyBinaryFile) {
  test::WriteFileBytes(dir_.File("empty.bin"), "");
  ExpectLoaded(dir_.File("empty.bin"), {"-O:0"}, "bin_loaded.txt");
}

TEST_F(DownloadTranscript, BinaryAt0x8000) {
  test::WriteFileBytes(dir_.File("image.Bin"), std::string(4096, '\x5A'));
  const test::ProcessResult run =
      ExpectLoaded(dir_.File("image.Bin"), {"-O:0x8000"}, "bin_loaded.txt");
  // The load address shows on the upload line of the download sequence.
  const std::string expected = "* Upload address range 0x00008000 to 0x00008FFF over ";
  const std::size_t upload = run.Stdout.find(expected);
  EXPECT_NE(upload, std::string::npos) << run.Stdout;
}

TEST_F(DownloadTranscript, IntelHexLoaded) {
  test::WriteFileBytes(dir_.File("image"),
                       JoinLines({DataRecord(0x8000, Bytes(16, 0)), kEndRecord}, "\r\n"));
  ExpectLoaded(dir_.File("image"), {}, "hex_loaded.txt");
}

}  // namespace
}  // namespace rompush
