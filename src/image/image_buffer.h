// The image buffer: byte k belongs to target address load address + k. Its
// length is a signed 32-bit count. Memory follows the bytes written, to the
// byte, not the length: the buffer holds the written bytes in stretches of
// consecutive offsets (a small cost per stretch), and every byte never
// written reads as 0xFF (an erased EPROM). Bytes beyond what was written may
// instead come from a backing source (a file kept open), read when asked for
// and never held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace rompush {

// Where unwritten bytes come from when not from the erased state.
class ImageBacking {
 public:
  virtual ~ImageBacking() = default;
  // Fills out with count bytes from offset k on; bytes it cannot give read
  // as 0xFF.
  virtual void Fill(std::int64_t k, unsigned char* out, std::size_t count) const = 0;
  // How many of the count bytes from k on are all one value, known without
  // reading them (a hole of a sparse file); 0 when that is not known.
  virtual std::int64_t UniformBytesAt(std::int64_t k, std::int64_t count,
                                      unsigned char& value) const = 0;
};

class SparseImageBuffer {
 public:
  // The most bytes one stretch holds: a long run of data is held as
  // consecutive stretches of this size, so that growing one never copies
  // more than this.
  static constexpr std::size_t kStretchSize = 64 * 1024;

  SparseImageBuffer() = default;
  SparseImageBuffer(SparseImageBuffer&&) noexcept = default;
  SparseImageBuffer& operator=(SparseImageBuffer&&) noexcept = default;

  // Keeps the first min(old, n) bytes; bytes past the old length read as
  // 0xFF (or from the backing). Returns false, leaving the buffer as it was,
  // when n is negative. SetLength(0) also drops the backing.
  [[nodiscard]] bool SetLength(std::int32_t n);
  std::int32_t Length() const { return length_; }

  // Unwritten bytes from here on come from backing (see ImageBacking).
  void SetBacking(std::shared_ptr<const ImageBacking> backing) { backing_ = std::move(backing); }

  // Element access; an index outside 0..Length()-1 is a programming error and
  // ends the program with a message naming the index and the length. The
  // writable form holds the byte; its reference lasts until the next Write,
  // writable access or SetLength.
  unsigned char& operator[](std::int32_t k);
  unsigned char operator[](std::int32_t k) const;

  // Copy count bytes into the image from offset k on, or out of it; the span
  // must lie inside 0..Length()-1 (a programming error otherwise, as above).
  void Write(std::int32_t k, const unsigned char* bytes, std::size_t count);
  void Read(std::int32_t k, unsigned char* out, std::size_t count) const;

  // How many bytes from k on (up to the end) are not held and read as one
  // value, known without reading them: never written (0xFF), or a hole in
  // the backing. 0 when byte k is held or its value is not known that way.
  std::int32_t UniformBytesAt(std::int32_t k, unsigned char& value) const;

  // How many bytes from k on are held in one stretch (the bytes after it
  // may be held too, in the next one); 0 when byte k is not held. With
  // UniformBytesAt it lets a reader go through an image by its data alone.
  std::int32_t HeldBytesAt(std::int32_t k) const;

  // The bytes held in memory and the stretches they are held in
  // (measurements and tests).
  std::size_t HeldBytes() const;
  std::size_t HeldStretches() const { return held_.size(); }

 private:
  using Stretches = std::map<std::int32_t, std::vector<unsigned char>>;
  // The stretch that holds byte k, or held_.end().
  Stretches::const_iterator StretchHolding(std::int32_t k) const;
  void FillUnwritten(std::int64_t k, unsigned char* out, std::size_t count) const;

  std::int32_t length_ = 0;
  // First offset → bytes; stretches never overlap, and each holds 1 to
  // kStretchSize bytes.
  Stretches held_;
  std::shared_ptr<const ImageBacking> backing_;
};

}  // namespace rompush
