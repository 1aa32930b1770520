// Memory running out is a report, not a crash: under a lowered address-space
// limit an image whose pages do not fit ends the run with the system error's
// report line, the closing star line, "rompush: out of memory" and the status
// of a system error (120), never with an abort.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sim_fixture.h"

namespace rompush::e2e {
namespace {

constexpr char kStar[] =
    "***************************************************************************\n";

// One data byte in each of pages 64 KiB pages: memory follows the data, so
// every page is held.
std::string OneBytePerPage(unsigned pages) {
  std::string text;
  char line[64];
  for (unsigned page = 0; page < pages; ++page) {
    const unsigned upper = page;
    std::snprintf(line, sizeof line, ":02000004%04X%02X\n", upper,
                  (0x100 - ((2 + 4 + (upper >> 8) + (upper & 0xFF)) & 0xFF)) & 0xFF);
    text += line;
    text += ":0100000055AA\n";
  }
  return text + ":00000001FF\n";
}

TEST(OutOfMemory, IsReportedWithTheClosingStarLine) {
#ifdef ROMPUSH_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  test::TempDir dir;
  const std::string image = dir.File("sparse.hex");
  test::WriteFileBytes(image, OneBytePerPage(6000));  // 375 MiB of pages
  SimHarness sim({});
  const std::string command = "ulimit -v 262144 && exec \"$0\" \"$@\"";
  const test::ProcessResult result = test::RunProcess(
      "/bin/sh", {"-c", command, ROMPUSH_BIN, image, "-C:" + sim.Port(), "-E:6"});
  ASSERT_TRUE(result.Exited) << "ended by signal " << result.Signal;
  EXPECT_EQ(result.ExitStatus, 120);
  const std::string ending = " - Cannot allocate memory";
  EXPECT_NE(result.Stdout.find("* Error WIN: [12]" + ending), std::string::npos) << result.Stdout;
  ASSERT_GE(result.Stdout.size(), sizeof kStar);
  EXPECT_EQ(result.Stdout.substr(result.Stdout.size() - sizeof kStar), std::string(kStar) + "\n");
  EXPECT_NE(result.Stderr.find("rompush: out of memory"), std::string::npos) << result.Stderr;
  // Nothing reached the port: the image was never complete.
  SimRun run;
  sim.Finish(run);
  EXPECT_EQ(run.Record.Value("opens"), "0");
}

}  // namespace
}  // namespace rompush::e2e
