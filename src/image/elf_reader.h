// Reading the loadable segments of an ELF file (32 or 64 bits, either byte
// order): each program header of type PT_LOAD with file bytes, at its
// physical address. Every offset and size is checked against the file size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rompush {

// Random access to the bytes of a file.
class ElfByteSource {
 public:
  virtual ~ElfByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Copies count bytes from offset on; false when they cannot be read.
  virtual bool ReadAt(std::uint64_t offset, unsigned char* out, std::size_t count) const = 0;
};

// A source over bytes in memory (tests, fuzzing).
class ElfMemorySource : public ElfByteSource {
 public:
  ElfMemorySource(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, unsigned char* out, std::size_t count) const override;

 private:
  const unsigned char* bytes_;
  std::size_t size_;
};

enum class ElfResult {
  Ok,
  CannotRead,
  NotElf,
  UnsupportedClass,
  UnsupportedByteOrder,
  TruncatedHeader,
  BadProgramHeaderTable,  // entries too small, or the table outside the file
  SegmentOutsideFile,
  SegmentBeyond4GiB,
  OverlappingSegments,
  NoLoadableData,
  SpanTooLarge,  // 2 GiB or more from the lowest to the highest address
};

struct ElfSegment {
  std::uint32_t Address = 0;     // physical (load) address
  std::uint64_t FileOffset = 0;  // where its bytes are in the file
  std::uint32_t Size = 0;        // bytes in the file (the memory-only tail is left out)
};

// The loadable segments sorted by address, checked: inside the file, below
// 4 GiB, not overlapping, spanning less than 2 GiB, at least one.
ElfResult ReadElfSegments(const ElfByteSource& file, std::vector<ElfSegment>& segments);

// "Not an ELF file!" and so on, for the error report.
const char* ElfResultText(ElfResult result);

}  // namespace rompush
