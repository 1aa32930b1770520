// An image given as a FIFO, a device, a directory or a socket ends the run at
// once: the file error on stdout, a diagnostic naming what the file is, exit
// status 1; nothing opens it (opening a FIFO blocks, opening a tty may reset
// the device). In watch mode a file replaced by a FIFO fails that run and the
// watch goes on. The tests wait for the process to end, with a deadline.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "sim_fixture.h"
#include "support/special_files.h"

namespace rompush::e2e {
namespace {

constexpr auto kDeadline = std::chrono::seconds(15);

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ImageFileTypesEndToEnd, MapAndDownloadRefuseAtOnce) {
  test::TempDir dir;
  const test::SpecialFiles special(dir, "fw.hex", "fw.s19");
  SimHarness sim({});
  for (const test::SpecialFile& file : special.All()) {
    SCOPED_TRACE(file.Kind);
    for (const bool map : {true, false}) {
      const test::ProcessResult result =
          map ? test::RunRompush({"--map", file.Path}, kDeadline)
              : sim.Run({file.Path, "-C:{PORT}", "-E:6", "-O:0"}, nullptr, kDeadline);
      ASSERT_TRUE(result.Exited) << "still running at the deadline";
      EXPECT_EQ(result.ExitStatus, 1);
      EXPECT_TRUE(Contains(result.Stdout, "* Error: the file does not exist !")) << result.Stdout;
      // The cause, and after the help box once more with the count, where the eye is.
      EXPECT_EQ(result.Stderr, "rompush: " + test::NotRegularDiagnostic(file) + "\nrompush: 1 error: " +
                                   test::NotRegularDiagnostic(file) + " (see above)\n");
    }
  }
  SimRun run;
  sim.Finish(run);
  EXPECT_EQ(run.Record.Value("opens"), "0") << "the port is not opened for such a file";
}

TEST(ImageFileTypesEndToEnd, WatchedFileReplacedByAFifoFailsThatRunAndWatchGoesOn) {
  test::TempDir dir;
  const std::string file = dir.File("fw.hex");
  test::WriteFileBytes(file, IntelHexText(PatternBytes(100, 1), 0));
  SimHarness sim({});
  const auto rompush = sim.Start({file, "-C:{PORT}", "-E:6", "-W", "--watch"});
  const std::string waiting = "to be written again (Ctrl-C ends)";
  ASSERT_TRUE(rompush->WaitForStderr(waiting, 1, kDeadline)) << rompush->Stderr();

  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(std::rename(dir.File("fifo").c_str(), file.c_str()), 0);
  ASSERT_TRUE(rompush->WaitForStderr(waiting, 2, kDeadline)) << rompush->Stderr();
  EXPECT_TRUE(Contains(rompush->Stderr(), "rompush: " + file + " is a FIFO, not a regular file"));

  rompush->Signal(SIGINT);
  const test::ProcessResult result = rompush->Finish(kDeadline);
  SimRun run;
  sim.Finish(run);
  ASSERT_TRUE(result.Exited);
  EXPECT_EQ(result.ExitStatus, 1) << "the status of the last run";
  EXPECT_TRUE(Contains(result.Stdout, "* Error: the file does not exist !"));
  EXPECT_EQ(run.Record.Value("opens"), "1");
}

}  // namespace
}  // namespace rompush::e2e
