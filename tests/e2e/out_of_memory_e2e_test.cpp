// Memory running out is a report, not a crash: under a lowered address-space
// limit an image whose data do not fit ends the run with the system error's
// report line, the closing star line, "rompush: out of memory" and the status
// of a system error (120), never with an abort.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "sim_fixture.h"

namespace rompush::e2e {
namespace {

constexpr char kStar[] =
    "***************************************************************************\n";

// An ELF32 file with one loaded segment of size bytes: its data is a hole of
// the file, so the file takes no room on the disk, while the image holds
// every byte of it.
void WriteLargeElf(const std::string& path, std::uint32_t size) {
  std::string head(52 + 32, '\0');
  const auto put = [&head](std::size_t at, std::size_t width, std::uint32_t value) {
    for (std::size_t i = 0; i < width; ++i) {
      head[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
  };
  head.replace(0, 7, std::string("\x7F") + "ELF\x01\x01\x01");
  put(16, 2, 2);     // ET_EXEC
  put(18, 2, 3);     // EM_386
  put(20, 4, 1);     // EV_CURRENT
  put(28, 4, 52);    // e_phoff
  put(40, 2, 52);    // e_ehsize
  put(42, 2, 32);    // e_phentsize
  put(44, 2, 1);     // e_phnum
  put(52, 4, 1);     // PT_LOAD
  put(56, 4, 4096);  // p_offset
  put(64, 4, 0);     // p_paddr
  put(68, 4, size);  // p_filesz
  put(72, 4, size);  // p_memsz
  test::WriteFileBytes(path, head);
  std::error_code error;
  std::filesystem::resize_file(path, 4096 + std::uintmax_t{size}, error);
  ASSERT_FALSE(error) << error.message();
}

TEST(OutOfMemory, IsReportedWithTheClosingStarLine) {
#ifdef ROMPUSH_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  test::TempDir dir;
  const std::string image = dir.File("large.elf");
  WriteLargeElf(image, 384u << 20);  // 384 MiB of data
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
