// The two encodings of image data on the line.
//
// Block transfer: the image is cut into blocks of 128 bytes from its first
// byte on; the last block holds what remains (1 to 128 bytes). A block is one
// text: two hex digits with the byte count, then two hex digits per byte.
//
// Character transfer: each byte travels as its two hex digits, each digit
// confirmed on its own.
#pragma once

#include <cstddef>
#include <string>

namespace rompush {

inline constexpr std::size_t kMaxBlockBytes = 128;
inline constexpr std::size_t kMaxBlockChars = 2 + 2 * kMaxBlockBytes;

// Bytes in the next block when `remaining` bytes are still to be sent.
constexpr std::size_t NextBlockLength(std::size_t remaining) {
  return remaining > kMaxBlockBytes ? kMaxBlockBytes : remaining;
}

// Writes the block text of data[0..count) into block, reusing its storage
// (count is at most kMaxBlockBytes).
void EncodeDataBlock(const unsigned char* data, std::size_t count, std::string& block);

// The two characters of one byte, high nibble first.
struct ByteDigits {
  char High;
  char Low;
};
ByteDigits EncodeDataByte(unsigned char byte);

}  // namespace rompush
