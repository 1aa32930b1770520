/*
 * Checks the CRC-16 routines against a known value, against each other and against a separate
 * implementation. Crc16 over a whole buffer is the reference for the bytewise UpdateCrc16, which
 * in turn is the reference for UpdateCrc16Repeated. The comparison with Python's crcmod is skipped
 * where that is not installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "emulator/crc16.h"
#include "support/process.h"

namespace rompush {
namespace {

std::uint16_t CrcOf(const std::string& text) {
  return Crc16(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

TEST(Crc16, CheckValueAndKnownRuns) {
  // The usual check string for CRCs; its result tells this variant from other 16-bit ones, which
  // give different values for it.
  EXPECT_EQ(CrcOf("123456789"), 0xBB3D);
  EXPECT_EQ(CrcOf(""), 0x0000);
  // Zero bytes at the start leave the CRC at its initial 0.
  EXPECT_EQ(CrcOf(std::string(1000, '\0')), 0x0000);
  // It follows that zeros in front of an image do not change its CRC, so the CRC alone cannot
  // reveal a wrong number of them.
  EXPECT_EQ(CrcOf(std::string(3, '\0') + "123456789"), 0xBB3D);
}

TEST(Crc16, ByteByByteEqualsWholeRun) {
  const std::string text = "The quick brown fox";
  std::uint16_t crc = kCrc16Initial;
  for (const char c : text) {
    crc = UpdateCrc16(crc, static_cast<unsigned char>(c));
  }
  EXPECT_EQ(crc, CrcOf(text));
}

// Another implementation, packaged by the distribution, agrees on random images.
TEST(Crc16, AgreesWithCrcmodOnRandomImages) {
  const std::string python = "/usr/bin/python3";
  const test::ProcessResult probe =
      test::RunProcess(python, {"-c", "import crcmod.predefined"}, std::chrono::seconds(20));
  // A missing interpreter and a failed import both end here, so the test does not fail for lack of
  // the package.
  if (!probe.Exited || probe.ExitStatus != 0) {
    GTEST_SKIP() << "python3 with crcmod is not installed";
  }

  test::TempDir dir;
  // The fixed seed gives the same images in every run, so a failure can be repeated.
  std::mt19937 random(20240601);
  // Includes the sizes around 128 and around 65536, where a 16-bit length would wrap to 0.
  const std::size_t sizes[] = {1, 2, 127, 128, 129, 1000, 4096, 65536, 65537};
  std::vector<std::string> args = {"-c",
                                   "import sys, crcmod.predefined\n"
                                   "f = crcmod.predefined.mkPredefinedCrcFun('crc-16')\n"
                                   "for name in sys.argv[1:]:\n"
                                   "    print('%04X' % f(open(name, 'rb').read()))\n"};
  // Filled in the same order as the file arguments; the script prints one line per argument, so
  // the two lists match line by line.
  std::vector<std::uint16_t> ours;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    std::string image(sizes[i], '\0');
    for (char& c : image) {
      c = static_cast<char>(random() & 0xFF);
    }
    const std::string file = dir.File("image" + std::to_string(i) + ".bin");
    test::WriteFileBytes(file, image);
    args.push_back(file);
    ours.push_back(CrcOf(image));
  }
  const test::ProcessResult result = test::RunProcess(python, args, std::chrono::seconds(30));
  ASSERT_TRUE(result.Exited);
  ASSERT_EQ(result.ExitStatus, 0) << result.Stderr;

  std::string expected;
  for (const std::uint16_t crc : ours) {
    // Four digits, the newline and the terminating zero need 6 characters.
    char line[8];
    std::snprintf(line, sizeof line, "%04X\n", crc);
    expected += line;
  }
  EXPECT_EQ(result.Stdout, expected);
}

// A run of one byte value taken whole (the image's gaps) gives what the
// bytes one by one give, for the erased 0xFF and any other value.
TEST(Crc16, ARunTakenWholeEqualsItsBytesOneByOne) {
  for (const unsigned char byte : {0xFF, 0x00, 0x5A}) {
    for (const std::uint64_t count : {0ull, 1ull, 2ull, 3ull, 255ull, 4096ull, 100003ull}) {
      // A start value other than 0 matters: from 0, a run of zero bytes would leave the CRC at 0
      // whatever the count, and a wrong count would go unnoticed. Count 0 has to return this value
      // unchanged.
      std::uint16_t oneByOne = 0x1D0F;
      for (std::uint64_t k = 0; k < count; ++k) oneByOne = UpdateCrc16(oneByOne, byte);
      EXPECT_EQ(UpdateCrc16Repeated(0x1D0F, byte, count), oneByOne)
          << "byte " << int{byte} << ", count " << count;
    }
  }
}

}  // namespace
}  // namespace rompush
