// The real rompush binary, run as a whole: stdout byte for byte against the
// expected transcripts in tests/cli/expected, and the exit status.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/pseudo_terminal.h"
#include "support/report_text.h"

namespace rompush {
namespace {

std::string Expected(const std::string& name) { return test::ExpectedTranscript("cli", name); }

void ExpectTranscript(const std::vector<std::string>& args, const std::string& expectedFile,
                      int expectedStatus) {
  std::string line;
  for (const std::string& arg : args) {
    line += "[" + arg + "] ";
  }
  SCOPED_TRACE("rompush " + line);
  const test::ProcessResult run = test::RunRompush(args);
  ASSERT_TRUE(run.Exited) << "signal " << run.Signal;
  EXPECT_EQ(run.Stdout, Expected(expectedFile));
  EXPECT_EQ(run.ExitStatus, expectedStatus);
  // stderr holds diagnostics only (ignored arguments, a missing port).
  std::size_t start = 0;
  while (start < run.Stderr.size()) {
    EXPECT_EQ(run.Stderr.compare(start, 9, "rompush: "), 0) << run.Stderr;
    const std::size_t end = run.Stderr.find('\n', start);
    ASSERT_NE(end, std::string::npos) << run.Stderr;
    start = end + 1;
  }
}

class Transcript : public testing::Test {
 protected:
  Transcript() {
    test::WriteFileBytes(hexFile_, ":00000001FF\n");
    test::WriteFileBytes(upperBinFile_, "\x01\x02");
  }
  std::string PortOption() const { return "-C:" + pty_.PortName(); }

  test::PseudoTerminal pty_;
  test::TempDir dir_;
  // TempDir paths are absolute: these also show that "/..." names a file.
  const std::string hexFile_ = dir_.File("image.hex");
  const std::string upperBinFile_ = dir_.File("image.BIN");
};

TEST_F(Transcript, HelpWhateverTheOtherArguments) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-?"},
           {"/?"},
           {"\\?"},
           {"-C:COM99", "-B:fast", "missing.hex", "-?", "-Z", "-?:", "\xFF\xC3"},
           {"--help", "-?"},
       }) {
    ExpectTranscript(args, "help.txt", 0);
  }
}

// --help: the same box, then a plain section (its rows: option_table_test).
TEST_F(Transcript, LongHelpIsTheBoxThenAPlainSection) {
  const std::string box = Expected("help.txt");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"missing.hex", "-C:COM99", "--help", "-B:fast"}}) {
    const test::ProcessResult run = test::RunRompush(args);
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitStatus, 0);
    ASSERT_GT(run.Stdout.size(), box.size());
    EXPECT_EQ(run.Stdout.substr(0, box.size()), box);
    const std::string section = run.Stdout.substr(box.size());
    EXPECT_EQ(section.find('*'), std::string::npos) << "no box after the box:\n" << section;
    EXPECT_NE(section.find("--watch"), std::string::npos) << section;
  }
}

TEST_F(Transcript, VersionAloneWithoutBanner) {
  const test::ProcessResult run = test::RunRompush({"fw.hex", "--version", "-E:6"});
  ASSERT_TRUE(run.Exited);
  EXPECT_EQ(run.ExitStatus, 0);
  // The first line exactly (scripts and the package test read it), then what
  // a bug report needs.
  EXPECT_TRUE(std::regex_match(run.Stdout, std::regex("rompush " PROJECT_VERSION "\n"
                                                      "commit [0-9a-z.-]+\n"
                                                      "build [^\n]+, [^\n]+\n"
                                                      "platform [^\n]+\n")))
      << run.Stdout;
  EXPECT_EQ(run.Stderr, "");
}

TEST_F(Transcript, NoArgumentsReportsTheMissingFileAndPort) {
  ExpectTranscript({}, "no_arguments.txt", 2);
}

TEST_F(Transcript, SeveralFaultsInStepOrderExitWithTheirCount) {
  ExpectTranscript({dir_.File("missing.bin"), "-C:NOPE", "-B:fast", "-S:1.5", "-T:-1", "-O:x",
                    "-J:-5", "-E:0", "-M:3", "-N:abc", "-R:5", "-X:99", "-I:9"},
                   "several_faults_download.txt", 13);
  ExpectTranscript({"-C:NOPE", "-Z", "-B:1", "-S:3", "-T:x", "-X:32", "-I:0", "-R:x"},
                   "several_faults_command.txt", 8);
}

TEST_F(Transcript, LongMessageIsCutAt71Characters) {
  ExpectTranscript({hexFile_, PortOption(), "-T:abc"}, "timeout_message_cut_at_71.txt", 1);
}

TEST_F(Transcript, GermanMessageWithSharpSKeepsTheFrame) {
  ExpectTranscript({hexFile_, PortOption(), "-R:5"}, "german_message_with_sz.txt", 1);
}

TEST_F(Transcript, BinFileWithoutStartAddressFailsWithTheConversionMessageOnly) {
  ExpectTranscript({upperBinFile_, PortOption()}, "bin_file_without_start_address.txt", 1);
}

TEST_F(Transcript, AbsolutePathIsFoundAsTheFileName) {
  ASSERT_EQ(hexFile_.front(), '/');
  // The only fault is the EPROM type: the file was found.
  ExpectTranscript({hexFile_, PortOption(), "-E:0"}, "eprom_type_0.txt", 1);
  // A run that passes validation must never report success before its mode
  // has done its work.
  const test::ProcessResult run = test::RunRompush({hexFile_, PortOption(), "-E:6"});
  ASSERT_TRUE(run.Exited);
  EXPECT_NE(run.ExitStatus, 0);
  EXPECT_EQ(run.Stdout.find("Error: the file does not exist !"), std::string::npos);
}

}  // namespace
}  // namespace rompush
