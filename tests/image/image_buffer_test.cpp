// The image buffer holds only the pages that were written; everything else
// reads as 0xFF, or from the file behind a large binary image.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/hex_fixtures.h"
#include "image/image_buffer.h"
#include "image/image_loaders.h"
#include "support/process.h"
#include "support/recording_sink.h"

namespace rompush {
namespace {

constexpr std::int32_t kPage = SparseImageBuffer::kPageSize;

TEST(ImageBuffer, MemoryFollowsTheBytesWritten) {
  SparseImageBuffer image;
  ASSERT_TRUE(image.SetLength(INT32_MAX));
  EXPECT_EQ(image.ResidentPages(), 0u);
  const unsigned char head[] = {1, 2, 3};
  image.Write(kPage - 1, head, 3);  // across a page boundary
  image[INT32_MAX - 1] = 0x42;
  EXPECT_EQ(image.ResidentPages(), 3u);

  unsigned char out[6] = {};
  image.Read(kPage - 2, out, 6);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 6),
            (std::vector<unsigned char>{0xFF, 1, 2, 3, 0xFF, 0xFF}));
  const SparseImageBuffer& constImage = image;
  EXPECT_EQ(constImage[INT32_MAX - 1], 0x42);
  EXPECT_EQ(constImage[12345678], 0xFF);
  EXPECT_EQ(image.ResidentPages(), 3u);  // reading never takes memory

  // Cut in the middle of a written page, then grown again: the cut bytes are gone.
  ASSERT_TRUE(image.SetLength(kPage));
  ASSERT_TRUE(image.SetLength(2 * kPage));
  EXPECT_EQ(constImage[kPage - 1], 1);
  EXPECT_EQ(constImage[kPage], 0xFF);
  EXPECT_EQ(image.ResidentPages(), 1u);
}

TEST(ImageBuffer, HexRecordsAtBothEndsOfTwoGigabytesTakeTwoPages) {
  test::TempDir dir;
  const std::string path = dir.File("span.hex");
  test::WriteFileBytes(path,
                       test::JoinLines({test::DataRecord(0, {0x01}), test::LinearRecord(0x7FFF),
                                        test::DataRecord(0xFFFE, {0x02}), test::kEndRecord}));
  SparseImageBuffer image;
  LoadedImage loaded;
  Transcript said;
  ASSERT_EQ(LoadIntelHexFile({path, 0}, image, loaded, said), kNoError);
  EXPECT_EQ(image.Length(), INT32_MAX);
  EXPECT_EQ(image.ResidentPages(), 2u);
  EXPECT_EQ(image[0], 0x01);
  EXPECT_EQ(image[INT32_MAX - 1], 0x02);
  EXPECT_EQ(static_cast<const SparseImageBuffer&>(image)[1 << 30], 0xFF);
}

TEST(ImageBuffer, LargeBinaryIsReadFromTheFileWhereTheRunNeedsIt) {
  test::TempDir dir;
  const std::string path = dir.File("big.bin");
  // 3 MiB + 5 bytes with a distinct byte every 64 KiB; the rest is sparse (zero).
  const std::int64_t size = 3 * 1024 * 1024 + 5;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  for (std::int64_t k = 0; k < size; k += kPage)
    bytes[static_cast<std::size_t>(k)] = static_cast<char>(k / kPage + 1);
  bytes.back() = 0x77;
  test::WriteFileBytes(path, bytes);

  SparseImageBuffer image;
  LoadedImage loaded;
  Transcript said;
  ASSERT_EQ(LoadBinaryFile({path, 0}, image, loaded, said), kNoError);
  ASSERT_EQ(image.Length(), size);
  EXPECT_EQ(image.ResidentPages(), 16u);  // the first MiB
  std::string read(static_cast<std::size_t>(size), '\0');
  image.Read(0, reinterpret_cast<unsigned char*>(read.data()), read.size());
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(image.ResidentPages(), 16u);

  // A loader that runs again drops the file behind the old image.
  ASSERT_EQ(LoadBinaryFile({dir.File("missing.bin"), 0}, image, loaded, said), kCannotOpen);
  EXPECT_EQ(image.Length(), 0);
}

}  // namespace
}  // namespace rompush
