// Reading the image of an ELF file (32 or 64 bits, either byte order) as
// `objcopy -O binary` takes it: the contents of every allocated section that
// has contents in the file (SHF_ALLOC, not SHT_NOBITS, size above 0), each
// at its load address (LMA), which objcopy derives from the PT_LOAD segment
// that holds the section. Bytes of the file that a segment covers but no
// such section holds (the ELF and program headers) are no image data. A file
// without a section header table gives the file bytes of its PT_LOAD
// segments at their physical addresses. Every offset and size is checked
// against the file size. Memory and time follow the loaded sections and
// segments: headers of anything else are read and not kept, and tables
// beyond a sane size (65536 sections, 1024 loaded segments) are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image_error.h"
#include "image/image_file.h"

namespace rompush {

// Random access to the bytes of a file.
class ElfByteSource {
 public:
  virtual ~ElfByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Copies count bytes from offset on; false when they cannot be read.
  virtual bool ReadAt(std::uint64_t offset, unsigned char* out, std::size_t count) const = 0;
};

// An ELF file, read where asked.
class ElfFileSource : public ElfByteSource {
 public:
  explicit ElfFileSource(const std::string& fileName) : file_(fileName) {}
  bool IsOpen() const { return file_.IsOpen(); }
  std::uint64_t Size() const override { return static_cast<std::uint64_t>(file_.Size()); }
  bool ReadAt(std::uint64_t offset, unsigned char* out, std::size_t count) const override {
    return offset <= Size() && count <= Size() - offset && file_.ReadAt(offset, out, count);
  }

 private:
  ImageFile file_;
};

// A run of image bytes: Size bytes of the file from FileOffset on, at the
// target addresses Address ... Address + Size - 1.
struct ElfPiece {
  std::uint32_t Address = 0;
  std::uint64_t FileOffset = 0;
  std::uint32_t Size = 0;
};

// The pieces of the image sorted by address, checked: inside the file,
// below 4 GiB, not overlapping, spanning less than 2 GiB, at least one.
// kNoError, or the code of the first failed check (kNotElf, kElf... including
// kElfSectionTableTooLarge and kElfTooManySegments, kCannotOpen when the
// source cannot be read, kBufferTooLarge for the span);
// a failure leaves pieces empty.
ImageError ReadElfImage(const ElfByteSource& file, std::vector<ElfPiece>& pieces);

}  // namespace rompush
