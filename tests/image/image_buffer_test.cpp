// The image buffer holds only the bytes that were written; everything else
// reads as 0xFF, or from the file behind a large binary image.
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "image/hex_fixtures.h"
#include "image/image_buffer.h"
#include "image/image_loaders.h"
#include "support/process.h"
#include "support/recording_sink.h"

namespace rompush {
namespace {

constexpr std::int32_t kPage = 64 * 1024;

TEST(ImageBuffer, MemoryFollowsTheBytesWritten) {
  SparseImageBuffer image;
  ASSERT_TRUE(image.SetLength(INT32_MAX));
  EXPECT_EQ(image.HeldBytes(), 0u);
  const unsigned char head[] = {1, 2, 3};
  image.Write(kPage - 1, head, 3);
  image[INT32_MAX - 1] = 0x42;
  EXPECT_EQ(image.HeldBytes(), 4u);

  unsigned char out[6] = {};
  image.Read(kPage - 2, out, 6);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 6),
            (std::vector<unsigned char>{0xFF, 1, 2, 3, 0xFF, 0xFF}));
  const SparseImageBuffer& constImage = image;
  EXPECT_EQ(constImage[INT32_MAX - 1], 0x42);
  EXPECT_EQ(constImage[12345678], 0xFF);
  EXPECT_EQ(image.HeldBytes(), 4u);  // reading never takes memory

  // Cut in the middle of written bytes, then grown again: the cut bytes are gone.
  ASSERT_TRUE(image.SetLength(kPage));
  ASSERT_TRUE(image.SetLength(2 * kPage));
  EXPECT_EQ(constImage[kPage - 1], 1);
  EXPECT_EQ(constImage[kPage], 0xFF);
  EXPECT_EQ(image.HeldBytes(), 1u);
}

// Random writes of every shape (overlapping, adjacent, out of order, longer
// than a stretch, across stretch ends) and cuts of the length, against a
// plain array: every byte reads back, memory holds exactly the bytes written,
// and the held and uniform spans tell held from unwritten bytes.
TEST(ImageBuffer, WritesOfEveryShapeReadBackAsAnArrayWould) {
  constexpr std::int32_t kLength = 5 * kPage + 123;
  std::mt19937 random(42);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SparseImageBuffer image;
    ASSERT_TRUE(image.SetLength(kLength));
    std::vector<int> model(kLength, -1);  // -1: never written
    std::int32_t length = kLength;
    for (int w = 0; w < 60; ++w) {
      const int shape = static_cast<int>(random() % 4);
      const std::int32_t size = shape == 0   ? 1
                                : shape == 1 ? static_cast<std::int32_t>(random() % 40) + 1
                                : shape == 2 ? static_cast<std::int32_t>(random() % (3 * kPage)) + 1
                                             : kPage;
      const auto at =
          static_cast<std::int32_t>(random() % static_cast<unsigned>(length - size + 1));
      std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
      for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(random());
      }
      image.Write(at, bytes.data(), bytes.size());
      std::copy(bytes.begin(), bytes.end(), model.begin() + at);
      if (w % 20 == 19) {  // cut, then grow again
        length = static_cast<std::int32_t>(random() % kLength) + 1;
        ASSERT_TRUE(image.SetLength(length));
        std::fill(model.begin() + length, model.end(), -1);
        ASSERT_TRUE(image.SetLength(kLength));
        length = kLength;
      }
    }
    std::vector<unsigned char> read(static_cast<std::size_t>(kLength));
    image.Read(0, read.data(), read.size());
    std::size_t written = 0;
    for (std::int32_t k = 0; k < kLength; ++k) {
      written += model[static_cast<std::size_t>(k)] >= 0 ? 1 : 0;
      const int byte = model[static_cast<std::size_t>(k)];
      ASSERT_EQ(read[static_cast<std::size_t>(k)], byte >= 0 ? byte : 0xFF) << "byte " << k;
    }
    EXPECT_EQ(image.HeldBytes(), written);
    // Walking by spans visits each byte once, in held and unwritten spans
    // that agree with the model.
    for (std::int32_t k = 0; k < kLength;) {
      unsigned char value = 0;
      const std::int32_t held = image.HeldBytesAt(k);
      const std::int32_t uniform = image.UniformBytesAt(k, value);
      ASSERT_TRUE((held > 0) != (uniform > 0)) << "byte " << k;
      const std::int32_t span = held > 0 ? held : uniform;
      for (std::int32_t j = k; j < k + span; ++j) {
        ASSERT_EQ(model[static_cast<std::size_t>(j)] >= 0, held > 0) << "byte " << j;
      }
      if (uniform > 0) {
        EXPECT_EQ(value, 0xFF);
        ASSERT_TRUE(k + span == kLength || model[static_cast<std::size_t>(k + span)] >= 0);
      }
      k += span;
    }
    // A long run of data is held in full stretches, without spare memory
    // counted as held.
    EXPECT_LE(image.HeldStretches(), written / SparseImageBuffer::kStretchSize + 200);
  }
}

TEST(ImageBuffer, HexRecordsAtBothEndsOfTwoGigabytesTakeTwoBytes) {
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
  EXPECT_EQ(image.HeldBytes(), 2u);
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
  EXPECT_EQ(image.HeldBytes(), 1024u * 1024u);  // the first MiB
  std::string read(static_cast<std::size_t>(size), '\0');
  image.Read(0, reinterpret_cast<unsigned char*>(read.data()), read.size());
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(image.HeldBytes(), 1024u * 1024u);

  // A loader that runs again drops the file behind the old image.
  ASSERT_EQ(LoadBinaryFile({dir.File("missing.bin"), 0}, image, loaded, said), kCannotOpen);
  EXPECT_EQ(image.Length(), 0);
}

}  // namespace
}  // namespace rompush
