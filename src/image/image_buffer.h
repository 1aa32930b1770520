// The image buffer: one contiguous run of bytes; byte k belongs to target
// address load address + k. Its length is a signed 32-bit count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rompush {

class TByteDynArray {
 public:
  TByteDynArray() = default;

  // Keeps the first min(old, n) bytes. Returns false, leaving the buffer as it
  // was, when n is negative or the memory cannot be had.
  [[nodiscard]] bool SetLength(std::int32_t n);
  std::int32_t Length() const { return static_cast<std::int32_t>(bytes_.size()); }

  // Element access; an index outside 0..Length()-1 is a programming error and
  // ends the program with a message naming the index and the length.
  unsigned char& operator[](std::int32_t k);
  unsigned char operator[](std::int32_t k) const;

  // Copy count bytes into the image from offset k on, or out of it; the span
  // must lie inside 0..Length()-1 (a programming error otherwise, as above).
  // New code uses these instead of Data(): they do not need the image to be
  // one block of memory.
  void Write(std::int32_t k, const unsigned char* bytes, std::size_t count);
  void Read(std::int32_t k, unsigned char* out, std::size_t count) const;

  unsigned char* Data() { return bytes_.data(); }
  const unsigned char* Data() const { return bytes_.data(); }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace rompush
