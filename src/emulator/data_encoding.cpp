/*
 * Turns image bytes into hex digits for the line, as a block led by its byte count or as a single
 * pair.
 */
#include "emulator/data_encoding.h"

#include "emulator/hex_format.h"

namespace rompush {

void EncodeDataBlock(const unsigned char* data, std::size_t count, std::string& block) {
  block.resize(2 + 2 * count);
  char* out = block.data();
  // The count has to fit one byte: 128 gives "80" and a text of 258 characters.
  const char* digits = HexPair(static_cast<unsigned char>(count));
  out[0] = digits[0];
  out[1] = digits[1];
  for (std::size_t i = 0; i < count; ++i) {
    digits = HexPair(data[i]);
    out[2 + 2 * i] = digits[0];
    out[3 + 2 * i] = digits[1];
  }
}

ByteDigits EncodeDataByte(unsigned char byte) {
  const char* digits = HexPair(byte);
  return {digits[0], digits[1]};
}

}  // namespace rompush
