// An ELF file's bytes in memory, for the reader's tests and its fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/elf_reader.h"

namespace rompush::test {

class ElfMemorySource : public ElfByteSource {
 public:
  ElfMemorySource(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, unsigned char* out, std::size_t count) const override {
    if (offset > size_ || count > size_ - offset) {
      return false;
    }
    if (count != 0) {
      std::memcpy(out, bytes_ + offset, count);
    }
    return true;
  }

 private:
  const unsigned char* bytes_;
  std::size_t size_;
};

}  // namespace rompush::test
