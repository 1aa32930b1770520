// Watch mode through the real rompush and the simulator: every rewrite of the
// image file (in place or by rename) is a full new download of the new image;
// a file written slowly is loaded once, complete; a signal while waiting ends
// rompush with the status of its last run. The tests synchronise on the
// "waiting" diagnostic, never on time.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim_fixture.h"

namespace rompush::e2e {
namespace {

using test::TempDir;
using test::WriteFileBytes;

constexpr auto kDeadline = std::chrono::seconds(20);
const std::string kWaiting = "to be written again (Ctrl-C ends)";

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The upload lines of all runs, in order: "0x00000000 to 0x00000063" etc.
std::vector<std::string> UploadRanges(const std::string& stdoutText) {
  std::vector<std::string> ranges;
  const std::string key = "* Upload address range ";
  for (std::size_t at = stdoutText.find(key); at != std::string::npos;
       at = stdoutText.find(key, at + 1)) {
    ranges.push_back(stdoutText.substr(at + key.size(), 24));
  }
  return ranges;
}

std::string HexImage(std::size_t size, unsigned seed) {
  return IntelHexText(PatternBytes(size, seed), 0);
}

std::string Bytes(std::size_t size, unsigned seed) {
  const std::vector<unsigned char> data = PatternBytes(size, seed);
  return std::string(data.begin(), data.end());
}

TEST(WatchEndToEnd, RewriteInPlaceAndRenameReplaceGiveNewDownloads) {
  TempDir dir;
  const std::string file = dir.File("fw.hex");
  WriteFileBytes(file, HexImage(100, 1));
  SimHarness sim({});
  const auto rompush = sim.Start({file, "-C:{PORT}", "-E:6", "-W", "--watch"});
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 1, kDeadline)) << rompush->Stderr();

  WriteFileBytes(file, HexImage(200, 2));  // rewritten in place
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 2, kDeadline)) << rompush->Stderr();

  WriteFileBytes(dir.File("fw.tmp"), HexImage(300, 3));  // as linkers and editors do
  ASSERT_EQ(std::rename(dir.File("fw.tmp").c_str(), file.c_str()), 0);
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 3, kDeadline)) << rompush->Stderr();

  rompush->Signal(SIGINT);
  const test::ProcessResult result = rompush->Finish(kDeadline);
  SimRun run;
  sim.Finish(run);
  ASSERT_TRUE(result.Exited);
  EXPECT_EQ(result.ExitStatus, 0);
  EXPECT_EQ(UploadRanges(result.Stdout),
            (std::vector<std::string>{"0x00000000 to 0x00000063", "0x00000000 to 0x000000C7",
                                      "0x00000000 to 0x0000012B"}))
      << result.Stdout;
  // A full report each time, banner included.
  EXPECT_EQ(CountOf(result.Stdout, "* ROMPUSH for VRX1 an VRX2"), 3);
  EXPECT_EQ(CountOf(result.Stdout, "* Start Simulation"), 3);
  EXPECT_EQ(result.Stderr, "rompush: waiting for " + file + " " + kWaiting + "\n" +
                               "rompush: waiting for " + file + " " + kWaiting + "\n" +
                               "rompush: waiting for " + file + " " + kWaiting + "\n");
  // The port was opened and closed for each run; the last image arrived.
  EXPECT_EQ(run.Record.Value("opens"), "3");
  EXPECT_EQ(run.Record.Value("closes"), "3");
  EXPECT_EQ(run.SavedImage, Bytes(300, 3));
}

TEST(WatchEndToEnd, FileWrittenSlowlyIsLoadedOnceComplete) {
  TempDir dir;
  const std::string file = dir.File("fw.hex");
  WriteFileBytes(file, HexImage(100, 1));
  SimHarness sim({});
  const auto rompush = sim.Start({file, "-C:{PORT}", "-E:6", "-W", "--watch"});
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 1, kDeadline)) << rompush->Stderr();

  // A slow writer: pieces further apart than the quiet time, file kept open.
  // The pauses are the writer's behaviour under test, not a wait for rompush.
  const std::string text = HexImage(4000, 4);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::size_t piece = text.size() / 4 + 1;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      out.write(text.data() + at, static_cast<std::streamsize>(std::min(piece, text.size() - at)));
      out.flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(350));
    }
  }
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 2, kDeadline)) << rompush->Stderr();
  rompush->Signal(SIGTERM);
  const test::ProcessResult result = rompush->Finish(kDeadline);
  SimRun run;
  sim.Finish(run);
  EXPECT_EQ(result.ExitStatus, 0);
  EXPECT_EQ(UploadRanges(result.Stdout),
            (std::vector<std::string>{"0x00000000 to 0x00000063", "0x00000000 to 0x00000F9F"}))
      << result.Stdout;
  // Once: no run on a part of the file.
  EXPECT_EQ(CountOf(result.Stdout, "* Extract the Intel-Hex file ..."), 2);
  EXPECT_EQ(CountOf(result.Stderr, kWaiting), 2) << result.Stderr;
  EXPECT_EQ(run.Record.Value("opens"), "2");
  EXPECT_EQ(run.SavedImage, Bytes(4000, 4));
}

// The last run decides the status: a failed first run, then a good one, then
// a failed one again.
TEST(WatchEndToEnd, SignalWhileWaitingEndsWithTheLastStatus) {
  TempDir dir;
  const std::string file = dir.File("fw.hex");
  WriteFileBytes(file, "no hex\n");
  SimHarness sim({});
  const auto rompush = sim.Start({file, "-C:{PORT}", "-E:6", "-W", "--watch"});
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 1, kDeadline)) << rompush->Stderr();
  WriteFileBytes(file, HexImage(64, 5));
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 2, kDeadline)) << rompush->Stderr();
  EXPECT_NE(rompush->Stdout().find("* Start Simulation"), std::string::npos);
  WriteFileBytes(file, HexImage(128 * 1024, 6));  // too big for the 27512: abort
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 3, kDeadline)) << rompush->Stderr();
  rompush->Signal(SIGINT);
  const test::ProcessResult result = rompush->Finish(kDeadline);
  SimRun run;
  sim.Finish(run);
  ASSERT_TRUE(result.Exited) << result.Signal;
  EXPECT_EQ(result.ExitStatus, 100);
  EXPECT_EQ(CountOf(result.Stdout, "* Extract the Intel-Hex file ..."), 3);
}

// make clean removes the build folder before the next build writes the image
// again: the watch says so once, waits for folder and file, and goes on.
TEST(WatchEndToEnd, SurvivesItsFolderBeingRemovedAndMadeAgain) {
  TempDir dir;
  const std::string build = dir.File("build");
  const std::string file = build + "/out/fw.hex";
  std::filesystem::create_directories(build + "/out");
  WriteFileBytes(file, HexImage(100, 7));
  SimHarness sim({});
  const auto rompush = sim.Start({file, "-C:{PORT}", "-E:6", "-W", "--watch"});
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 1, kDeadline)) << rompush->Stderr();

  std::filesystem::remove_all(build);
  const std::string gone = "rompush: --watch: the folder " + build + "/out is gone";
  ASSERT_TRUE(rompush->WaitForStderr(gone, 1, kDeadline)) << rompush->Stderr();
  std::filesystem::create_directories(build + "/out");
  WriteFileBytes(file, HexImage(200, 8));
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 2, kDeadline)) << rompush->Stderr();

  rompush->Signal(SIGTERM);
  const test::ProcessResult result = rompush->Finish(kDeadline);
  SimRun run;
  sim.Finish(run);
  ASSERT_TRUE(result.Exited) << result.Signal;
  EXPECT_EQ(result.ExitStatus, 0);  // the status of the last run, as for any stop while waiting
  EXPECT_EQ(CountOf(result.Stderr, " is gone"), 1) << result.Stderr;
  EXPECT_EQ(UploadRanges(result.Stdout),
            (std::vector<std::string>{"0x00000000 to 0x00000063", "0x00000000 to 0x000000C7"}));
  EXPECT_EQ(run.SavedImage, Bytes(200, 8));
}

TEST(WatchEndToEnd, FirstRunFailureStatusWhenInterrupted) {
  TempDir dir;
  const std::string file = dir.File("fw.hex");
  WriteFileBytes(file, "no hex\n");
  SimHarness sim({});
  const auto rompush = sim.Start({file, "-C:{PORT}", "-E:6", "--watch"});
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 1, kDeadline)) << rompush->Stderr();
  rompush->Signal(SIGINT);
  const test::ProcessResult result = rompush->Finish(kDeadline);
  ASSERT_TRUE(result.Exited) << result.Signal;
  EXPECT_EQ(result.ExitStatus, 1);
}

// The port goes away between saves (an adapter pulled out; here a link to the
// simulator's terminal): the save meanwhile gets one diagnostic and no report,
// the watch goes on, and the next save after the port is back downloads.
TEST(WatchEndToEnd, MissingPortIsOneDiagnosticAndTheWatchGoesOn) {
  TempDir dir;
  const std::string file = dir.File("fw.hex");
  WriteFileBytes(file, HexImage(100, 1));
  SimHarness sim({});
  const std::string device = "/dev/pts/" + sim.Port().substr(3);
  const std::string link = dir.File("port0");
  ASSERT_EQ(symlink(device.c_str(), link.c_str()), 0);
  const auto rompush = sim.Start({file, "-C:" + link, "-E:6", "-W", "--watch"});
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 1, kDeadline)) << rompush->Stderr();

  ASSERT_EQ(unlink(link.c_str()), 0);
  WriteFileBytes(file, HexImage(200, 2));
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 2, kDeadline)) << rompush->Stderr();

  ASSERT_EQ(symlink(device.c_str(), link.c_str()), 0);
  WriteFileBytes(file, HexImage(300, 3));
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 3, kDeadline)) << rompush->Stderr();

  rompush->Signal(SIGINT);
  const test::ProcessResult result = rompush->Finish(kDeadline);
  SimRun run;
  sim.Finish(run);
  ASSERT_TRUE(result.Exited);
  EXPECT_EQ(UploadRanges(result.Stdout),
            (std::vector<std::string>{"0x00000000 to 0x00000063", "0x00000000 to 0x0000012B"}))
      << result.Stdout;
  EXPECT_EQ(CountOf(result.Stdout, "* ROMPUSH for VRX1 an VRX2"), 2);
  EXPECT_EQ(CountOf(result.Stdout, "The program is called with"), 0) << result.Stdout;
  EXPECT_EQ(CountOf(result.Stderr, "rompush: "), 4) << result.Stderr;
  EXPECT_EQ(CountOf(result.Stderr, "rompush: port " + link +
                                       " is not there: nothing downloaded; the next save after "
                                       "it is back downloads\n"),
            1)
      << result.Stderr;
  EXPECT_EQ(run.SavedImage, Bytes(300, 3));
}

// The image named by a symbolic link (a build's "latest" link): a rebuild of
// the file it leads to is a new download, and so is the link pointed to
// another file, after which that file's rebuilds count.
TEST(WatchEndToEnd, ALinkIsFollowedToItsTargetAndWhenItIsPointedElsewhere) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("build"));
  WriteFileBytes(dir.File("build/out.hex"), HexImage(100, 1));
  WriteFileBytes(dir.File("build/other.hex"), HexImage(300, 3));
  const std::string link = dir.File("link.hex");
  ASSERT_EQ(symlink("build/out.hex", link.c_str()), 0);
  SimHarness sim({});
  const auto rompush = sim.Start({link, "-C:{PORT}", "-E:6", "-W", "--watch"});
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 1, kDeadline)) << rompush->Stderr();

  WriteFileBytes(dir.File("build/out.hex"), HexImage(200, 2));  // the rebuild
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 2, kDeadline)) << rompush->Stderr();

  const std::string next = dir.File("next.hex");  // ln -sf: a new link renamed over the old
  ASSERT_EQ(symlink("build/other.hex", next.c_str()), 0);
  ASSERT_EQ(std::rename(next.c_str(), link.c_str()), 0);
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 3, kDeadline)) << rompush->Stderr();

  WriteFileBytes(dir.File("build/other.hex"), HexImage(400, 4));
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 4, kDeadline)) << rompush->Stderr();
  rompush->Signal(SIGINT);
  const test::ProcessResult result = rompush->Finish(kDeadline);
  SimRun run;
  sim.Finish(run);
  EXPECT_EQ(UploadRanges(result.Stdout),
            (std::vector<std::string>{"0x00000000 to 0x00000063", "0x00000000 to 0x000000C7",
                                      "0x00000000 to 0x0000012B", "0x00000000 to 0x0000018F"}))
      << result.Stdout;
  EXPECT_EQ(run.SavedImage, Bytes(400, 4));
}

// A save without its end record is a file still being written: the watch
// waits for the rest instead of downloading half of it; a file that stays
// without one (a producer that never writes it) is loaded after a quiet
// time, with a line that says so.
TEST(WatchEndToEnd, ATextImageWithoutItsEndRecordIsWaitedFor) {
  TempDir dir;
  const std::string file = dir.File("fw.hex");
  WriteFileBytes(file, HexImage(100, 1));
  const std::string report = dir.File("report.json");
  SimHarness sim({});
  const auto rompush =
      sim.Start({file, "-C:{PORT}", "-E:6", "-W", "--watch", "--report-json", report});
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 1, kDeadline)) << rompush->Stderr();

  const std::string whole = HexImage(8192, 2);
  const std::size_t cut = whole.find('\n', whole.size() / 2) + 1;  // half, then a pause
  WriteFileBytes(file, whole.substr(0, cut));
  const std::string rest = "has no end record yet: waiting for the rest of it";
  ASSERT_TRUE(rompush->WaitForStderr(rest, 1, kDeadline)) << rompush->Stderr();
  {
    std::ofstream more(file, std::ios::app | std::ios::binary);
    more << whole.substr(cut);
  }
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 2, kDeadline)) << rompush->Stderr();

  WriteFileBytes(file, whole.substr(0, cut));  // and a producer that never ends it
  ASSERT_TRUE(rompush->WaitForStderr("loaded as it is", 1, kDeadline)) << rompush->Stderr();
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 3, kDeadline)) << rompush->Stderr();
  rompush->Signal(SIGINT);
  const test::ProcessResult result = rompush->Finish(kDeadline);
  SimRun run;
  sim.Finish(run);
  const std::vector<std::string> ranges = UploadRanges(result.Stdout);
  ASSERT_EQ(ranges.size(), 3u) << result.Stdout;
  EXPECT_EQ(ranges[1], "0x00000000 to 0x00001FFF");  // the whole file, never its half
  EXPECT_EQ(CountOf(result.Stderr, rest), 2) << result.Stderr;
  // The report of the save taken as it is says so.
  const std::string json = test::ReadFileBytes(report);
  EXPECT_NE(json.find("did not change for 3 s: loaded as it is"), std::string::npos) << json;
}

// A writer that stalls with the file open is waited for, however long: the
// save is downloaded once, whole, after the writer closed it.
TEST(WatchEndToEnd, AFileHeldOpenByItsWriterIsWaitedFor) {
  TempDir dir;
  const std::string file = dir.File("fw.bin");
  WriteFileBytes(file, Bytes(100, 1));
  SimHarness sim({});
  const auto rompush = sim.Start({file, "-C:{PORT}", "-E:6", "-O:0", "-W", "--watch"});
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 1, kDeadline)) << rompush->Stderr();
  const std::string whole = Bytes(4096, 5);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(whole.data(), 1000);
    out.flush();
    ASSERT_TRUE(rompush->WaitForStderr("is still open for writing: waiting until its writer "
                                       "closes it", 1, kDeadline))
        << rompush->Stderr();
    out.write(whole.data() + 1000, static_cast<std::streamsize>(whole.size() - 1000));
  }
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 2, kDeadline)) << rompush->Stderr();
  rompush->Signal(SIGINT);
  const test::ProcessResult result = rompush->Finish(kDeadline);
  SimRun run;
  sim.Finish(run);
  EXPECT_EQ(UploadRanges(result.Stdout),
            (std::vector<std::string>{"0x00000000 to 0x00000063", "0x00000000 to 0x00000FFF"}))
      << result.Stdout;
  EXPECT_EQ(run.SavedImage, whole);
}

// A link pointed at a file whose folder is not there yet (ln -sfn c/fw.hex
// link.hex; mkdir c; cp v4.hex c/fw.hex): no save until the target appears,
// and then its download.
TEST(WatchEndToEnd, ALinkToAFolderThatComesLaterIsDownloadedWhenTheTargetAppears) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("b"));
  WriteFileBytes(dir.File("b/fw.hex"), HexImage(100, 1));
  const std::string link = dir.File("link.hex");
  ASSERT_EQ(symlink("b/fw.hex", link.c_str()), 0);
  SimHarness sim({});
  const auto rompush = sim.Start({link, "-C:{PORT}", "-E:6", "-W", "--watch"});
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 1, kDeadline)) << rompush->Stderr();

  const std::string next = dir.File("next.hex");
  ASSERT_EQ(symlink("c/fw.hex", next.c_str()), 0);
  ASSERT_EQ(std::rename(next.c_str(), link.c_str()), 0);
  ASSERT_TRUE(rompush->WaitForStderr("c/fw.hex, which is not there yet: waiting for it", 1,
                                     kDeadline))
      << rompush->Stderr();
  std::filesystem::create_directory(dir.File("c"));
  WriteFileBytes(dir.File("c/fw.hex"), HexImage(300, 4));
  ASSERT_TRUE(rompush->WaitForStderr(kWaiting, 2, kDeadline)) << rompush->Stderr();
  rompush->Signal(SIGINT);
  const test::ProcessResult result = rompush->Finish(kDeadline);
  SimRun run;
  sim.Finish(run);
  EXPECT_EQ(UploadRanges(result.Stdout),
            (std::vector<std::string>{"0x00000000 to 0x00000063", "0x00000000 to 0x0000012B"}))
      << result.Stdout;
  EXPECT_EQ(result.Stderr.find("no such file"), std::string::npos) << result.Stderr;
  EXPECT_EQ(run.SavedImage, Bytes(300, 4));
}

}  // namespace
}  // namespace rompush::e2e
