// Where --report-json writes, through the real rompush: a regular file is
// replaced whole and keeps its permissions, a link keeps pointing where it
// did and its target gets the report, a FIFO or a device is written to and
// stays what it is, a terminal or a circle of links is refused with its
// reason and gets nothing, and no temporary file is left; a report that is
// the image is refused before anything runs.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "sim_fixture.h"
#include "support/process.h"
#include "support/pseudo_terminal.h"

namespace rompush::e2e {
namespace {

namespace fs = std::filesystem;

test::ProcessResult ReportTo(const std::string& path) {
  return test::RunProcess(ROMPUSH_BIN, {"--version", "--report-json", path});
}

bool IsReport(const std::string& text) { return text.find("\"schema\": 3") != std::string::npos; }

// Nothing but the names the case made is left in the folder.
void ExpectOnly(const test::TempDir& dir, std::initializer_list<std::string> names) {
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << "left: " << name;
  }
}

TEST(ReportFile, ARegularFileIsReplacedWholeAndKeepsItsPermissions) {
  test::TempDir dir;
  const std::string file = dir.File("r.json");
  test::WriteFileBytes(file, std::string(100000, 'x'));
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  const test::ProcessResult run = ReportTo(file);
  EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
  EXPECT_TRUE(IsReport(test::ReadFileBytes(file)));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ExpectOnly(dir, {"r.json"});
}

TEST(ReportFile, ALinkKeepsPointingAndItsTargetGetsTheReport) {
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a link to a name not there yet" : "a link to a file");
    test::TempDir dir;
    fs::create_directory(dir.File("out"));
    const std::string target = dir.File("out/r.json");
    if (!dangling) test::WriteFileBytes(target, "old");
    const std::string link = dir.File("latest.json");
    ASSERT_EQ(symlink("out/r.json", link.c_str()), 0);
    const test::ProcessResult run = ReportTo(link);
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(IsReport(test::ReadFileBytes(target)));
    ExpectOnly(dir, {"out", "latest.json"});
  }
}

TEST(ReportFile, ANameOf255CharactersIsWritten) {
  test::TempDir dir;
  const std::string file = dir.File(std::string(250, 'r') + ".json");
  const test::ProcessResult run = ReportTo(file);
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Stderr, "");
  EXPECT_TRUE(IsReport(test::ReadFileBytes(file)));
}

TEST(ReportFile, AFifoIsWrittenToAndStaysAFifo) {
  test::TempDir dir;
  const std::string fifo = dir.File("report.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader opens first (the writer's open does not wait for one).
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const test::ProcessResult run = ReportTo(fifo);
  EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
  std::string got(65536, '\0');
  const ssize_t n = read(reader, got.data(), got.size());
  close(reader);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(IsReport(got.substr(0, static_cast<std::size_t>(n))));
  struct stat info {};
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A node of the null device in the test's own folder (root can make one): a
// device is written to, never replaced by a file.
TEST(ReportFile, ADeviceStaysADevice) {
  test::TempDir dir;
  const std::string null = dir.File("null");
  if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (not root)";
  }
  const test::ProcessResult run = ReportTo(null);
  EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
  EXPECT_EQ(run.Stderr, "");
  struct stat info {};
  ASSERT_EQ(lstat(null.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  ExpectOnly(dir, {"null"});
}

TEST(ReportFile, ATerminalOrAFolderIsRefusedWithTheReason) {
  test::PseudoTerminal terminal;
  test::TempDir dir;
  struct Case {
    std::string Path;
    std::string Why;
  };
  for (const Case& c : {Case{terminal.DevicePath(), "it is a terminal or a serial port, where the "
                                                    "report would go out on the line; give a file"},
                        Case{dir.Path(), "Is a directory"}}) {
    SCOPED_TRACE(c.Path);
    const test::ProcessResult run = ReportTo(c.Path);
    EXPECT_EQ(run.ExitStatus, 0);  // the run's own status
    EXPECT_EQ(run.Stderr, "rompush: cannot write the report " + c.Path + ": " + c.Why + "\n");
  }
  pollfd master{terminal.Master(), POLLIN, 0};
  EXPECT_EQ(poll(&master, 1, 0), 0) << "the terminal got bytes";
  ExpectOnly(dir, {});
}

// Links that lead in a circle lead to no file: refused as a dangling link
// into a missing folder is, and no link of the circle is replaced.
TEST(ReportFile, ALinkLoopIsRefusedAndStaysALink) {
  test::TempDir dir;
  const std::string one = dir.File("one.json");
  const std::string two = dir.File("two.json");
  ASSERT_EQ(symlink("two.json", one.c_str()), 0);
  ASSERT_EQ(symlink("one.json", two.c_str()), 0);
  const test::ProcessResult run = ReportTo(one);
  EXPECT_EQ(run.ExitStatus, 0);  // the run's own status
  EXPECT_EQ(run.Stderr,
            "rompush: cannot write the report " + one + ": Too many levels of symbolic links\n");
  EXPECT_TRUE(fs::is_symlink(one));
  EXPECT_TRUE(fs::is_symlink(two));
  ExpectOnly(dir, {"one.json", "two.json"});
}

TEST(ReportFile, TheImageIsNeverTheReport) {
  test::TempDir dir;
  const std::string image = dir.File("fw.hex");
  const std::string hex = ":0400000001020304F2\n:00000001FF\n";
  test::WriteFileBytes(image, hex);
  const std::string alias = dir.File("alias.hex");
  ASSERT_EQ(symlink("fw.hex", alias.c_str()), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{image, "-C:PTS999999", "-E:6", "--report-json", image},
        std::vector<std::string>{"--map", image, "--report-json", alias}}) {
    SCOPED_TRACE(args.back());
    const test::ProcessResult run = test::RunProcess(ROMPUSH_BIN, args);
    EXPECT_GE(run.ExitStatus, 1);
    EXPECT_NE(run.Stdout.find("* Error: the report file (--report-json) is the image file !"),
              std::string::npos)
        << run.Stdout;
    EXPECT_NE(run.Stderr.find("the report would overwrite it"), std::string::npos) << run.Stderr;
    EXPECT_EQ(test::ReadFileBytes(image), hex);
  }
}

}  // namespace
}  // namespace rompush::e2e
