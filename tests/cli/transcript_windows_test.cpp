// rompush.exe run as a whole process on Windows: stdout equals the expected
// transcripts once its CR LF line ends are read as LF, and the exit code is
// the result itself (all 32 bits, as a batch file sees it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/report_text.h"

namespace rompush {
namespace {

using test::WithoutCarriageReturns;

std::string Expected(const std::string& name) { return test::ExpectedTranscript("cli", name); }

void ExpectTranscript(const std::vector<std::string>& args, const std::string& expectedFile,
                      int expectedStatus) {
  const test::ProcessResult run = test::RunRompush(args);
  ASSERT_TRUE(run.Exited);
  EXPECT_EQ(WithoutCarriageReturns(run.Stdout), Expected(expectedFile));
  EXPECT_EQ(run.ExitStatus, expectedStatus);
  // Diagnostics for people may accompany a failure; each is one line of its own.
  for (const std::string& line : {run.Stderr}) {
    EXPECT_TRUE(line.empty() || line.rfind("rompush: ", 0) == 0) << line;
  }
}

TEST(TranscriptWindows, HelpAndNoArguments) {
  ExpectTranscript({"-?"}, "help.txt", 0);
  ExpectTranscript({"/?", "-C:COM99"}, "help.txt", 0);
  ExpectTranscript({}, "no_arguments.txt", 2);
}

TEST(TranscriptWindows, RedirectedOutputEndsEveryLineWithCrLf) {
  const test::ProcessResult run = test::RunRompush({"-?"});
  ASSERT_TRUE(run.Exited);
  ASSERT_FALSE(run.Stdout.empty());
  std::size_t lineFeeds = 0;
  for (std::size_t i = 0; i < run.Stdout.size(); ++i) {
    if (run.Stdout[i] == '\n') {
      ++lineFeeds;
      EXPECT_TRUE(i > 0 && run.Stdout[i - 1] == '\r') << "bare LF at byte " << i;
    }
  }
  EXPECT_GT(lineFeeds, 50u);
}

TEST(TranscriptWindows, ValidationCountIsTheExitCode) {
  test::TempDir dir;
  ExpectTranscript({dir.File("missing.bin"), "-C:NOPE", "-B:fast", "-S:1.5", "-T:-1", "-O:x",
                    "-J:-5", "-E:0", "-M:3", "-N:abc", "-R:5", "-X:99", "-I:9"},
                   "several_faults_download.txt", 13);
  ExpectTranscript({"-C:NOPE", "-Z", "-B:1", "-S:3", "-T:x", "-X:32", "-I:0", "-R:x"},
                   "several_faults_command.txt", 8);
}

// The UTF-16 arguments reach the program as UTF-8 and the file is opened by
// its wide name: only the missing port is reported.
TEST(TranscriptWindows, FileNameOutsideTheAnsiCodePageIsFound) {
  test::TempDir dir;
  const std::string name = dir.File("bild-\xC3\xA4\xE2\x82\xAC.hex");  // bild-ä€.hex
  test::WriteFileBytes(name, ":00000001FF\n");
  const test::ProcessResult run = test::RunRompush({name, "-C:COM250", "-E:6"});
  ASSERT_TRUE(run.Exited);
  EXPECT_EQ(run.Stdout.find("Error: the file does not exist !"), std::string::npos);
  EXPECT_NE(run.Stdout.find("Error: the comport does not exist !"), std::string::npos);
  EXPECT_EQ(run.ExitStatus, 1);
}

}  // namespace
}  // namespace rompush
