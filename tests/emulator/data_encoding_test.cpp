/*
 * Checks how image bytes become the hex text sent to the emulator, as counted blocks and as single
 * digit pairs. Blocks repeats the cutting loop with NextBlockLength and EncodeDataBlock, and the
 * tests compare its texts with ones built by separate helpers or written out by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/data_encoding.h"
#include "emulator/hex_format.h"
#include "support/report_text.h"

namespace rompush {
namespace {

// The block texts of a whole image, as the transfer cuts it.
std::vector<std::string> Blocks(const std::vector<unsigned char>& image) {
  std::vector<std::string> blocks;
  std::string block;
  for (std::size_t offset = 0; offset < image.size();) {
    // Has to be at least 1 while bytes remain, or the loop would not end. An empty image gives no
    // block at all, not one with count 00.
    const std::size_t count = NextBlockLength(image.size() - offset);
    EncodeDataBlock(image.data() + offset, count, block);
    blocks.push_back(block);
    offset += count;
  }
  return blocks;
}

std::vector<unsigned char> Ramp(std::size_t size) {
  std::vector<unsigned char> image(size);
  for (std::size_t i = 0; i < size; ++i) {
    // Since 7 is odd, 256 consecutive bytes are all different, and bytes 128 apart differ by 0x80,
    // so a block taken from the wrong offset is noticed.
    image[i] = static_cast<unsigned char>(i * 7 + 3);
  }
  return image;
}

std::string HexOf(const unsigned char* data, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += test::Hex(data[i], 2);
  }
  return text;
}

TEST(BlockTransfer, CutsIntoBlocksOf128WithTheRestLast) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> counts;
  };
  const Case cases[] = {
      {0, {}},         {1, {1}},          {127, {127}},          {128, {128}},
      {129, {128, 1}}, {256, {128, 128}}, {300, {128, 128, 44}},
  };
  for (const Case& c : cases) {
    const std::vector<unsigned char> image = Ramp(c.size);
    const std::vector<std::string> blocks = Blocks(image);
    // Stops the test here on a mismatch, as the loop below indexes counts by block number.
    ASSERT_EQ(blocks.size(), c.counts.size()) << c.size;
    std::size_t offset = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const std::size_t n = c.counts[b];
      // A block is its byte count in two hex digits, then two digits per byte: the last block of
      // 300 bytes starts with 2C (44) and is 90 characters long.
      EXPECT_EQ(blocks[b], test::Hex(n, 2) + HexOf(image.data() + offset, n))
          << c.size << " block " << b;
      EXPECT_EQ(blocks[b].size(), 2 + 2 * n);
      offset += n;
    }
  }
}

TEST(BlockTransfer, BlockTextsOfKnownBytes) {
  const std::vector<unsigned char> pair = {0x12, 0xAB};
  EXPECT_EQ(Blocks(pair), std::vector<std::string>{"0212AB"});

  std::vector<unsigned char> image(129, 0xFF);
  image[128] = 0x0C;
  const std::vector<std::string> blocks = Blocks(image);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], "80" + std::string(256, 'F'));
  EXPECT_EQ(blocks[1], "010C");
}

TEST(BlockTransfer, ReusedBufferShrinksForAShortLastBlock) {
  const std::vector<unsigned char> image = Ramp(128);
  std::string block;
  EncodeDataBlock(image.data(), 128, block);
  // The first call left 258 characters in the buffer; this one has to cut it to 4, or old digits
  // would follow the new ones.
  EncodeDataBlock(image.data(), 1, block);
  EXPECT_EQ(block, "0103");
}

TEST(CharacterTransfer, HighNibbleFirst) {
  const ByteDigits a = EncodeDataByte(0x12);
  const ByteDigits b = EncodeDataByte(0xAB);
  const ByteDigits c = EncodeDataByte(0x0F);
  // 0x0F shows that a leading zero digit is kept, 0xAB that letters are upper case.
  EXPECT_EQ(std::string({a.High, a.Low, b.High, b.Low, c.High, c.Low}), "12AB0F");
}

}  // namespace
}  // namespace rompush
