#include "image/elf_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace rompush {
namespace {

constexpr std::uint32_t kPtLoad = 1;
constexpr std::uint64_t kMaxSpan = 0x80000000u;  // the image length is a signed 32-bit count

// The fields of the headers that matter here, by class: offsets in the ELF
// header and in one program header entry.
struct Layout {
  std::size_t HeaderSize;
  std::size_t PhOff, PhOffSize;
  std::size_t PhEntSize, PhNum;
  std::size_t EntryMin;  // smallest program header entry that holds every field used
  std::size_t PType, POffset, PPaddr, PFilesz, PWordSize;
};
constexpr Layout kElf32 = {52, 28, 4, 42, 44, 32, 0, 4, 12, 16, 4};
constexpr Layout kElf64 = {64, 32, 8, 54, 56, 56, 0, 8, 24, 32, 8};

class Fields {
 public:
  explicit Fields(bool bigEndian) : bigEndian_(bigEndian) {}
  std::uint64_t Get(const unsigned char* bytes, std::size_t size) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const unsigned char b = bytes[bigEndian_ ? i : size - 1 - i];
      value = (value << 8) | b;
    }
    return value;
  }

 private:
  bool bigEndian_;
};

// offset + size lies inside a file of fileSize bytes, without overflow.
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace

bool ElfMemorySource::ReadAt(std::uint64_t offset, unsigned char* out, std::size_t count) const {
  if (!Inside(offset, count, size_)) {
    return false;
  }
  if (count != 0) {
    std::memcpy(out, bytes_ + offset, count);
  }
  return true;
}

namespace {

ElfResult ReadSegments(const ElfByteSource& file, std::vector<ElfSegment>& segments) {
  const std::uint64_t fileSize = file.Size();
  std::array<unsigned char, 64> header{};
  if (fileSize < 4 || !file.ReadAt(0, header.data(), 4)) {
    return fileSize < 4 ? ElfResult::NotElf : ElfResult::CannotRead;
  }
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') {
    return ElfResult::NotElf;
  }
  if (fileSize < 6) {
    return ElfResult::TruncatedHeader;
  }
  if (!file.ReadAt(4, header.data() + 4, 2)) {
    return ElfResult::CannotRead;
  }
  if (header[4] != 1 && header[4] != 2) {
    return ElfResult::UnsupportedClass;
  }
  if (header[5] != 1 && header[5] != 2) {
    return ElfResult::UnsupportedByteOrder;
  }
  const Layout& layout = header[4] == 1 ? kElf32 : kElf64;
  const Fields fields(header[5] == 2);
  if (fileSize < layout.HeaderSize) {
    return ElfResult::TruncatedHeader;
  }
  if (!file.ReadAt(0, header.data(), layout.HeaderSize)) {
    return ElfResult::CannotRead;
  }
  const std::uint64_t phOff = fields.Get(&header[layout.PhOff], layout.PhOffSize);
  const std::uint64_t entrySize = fields.Get(&header[layout.PhEntSize], 2);
  const std::uint64_t count = fields.Get(&header[layout.PhNum], 2);
  if (count == 0) {
    return ElfResult::NoLoadableData;
  }
  // At most 65535 entries of at most 65535 bytes: the product fits easily.
  if (entrySize < layout.EntryMin || !Inside(phOff, entrySize * count, fileSize)) {
    return ElfResult::BadProgramHeaderTable;
  }

  std::array<unsigned char, 56> entry{};
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!file.ReadAt(phOff + i * entrySize, entry.data(), layout.EntryMin)) {
      return ElfResult::CannotRead;
    }
    if (fields.Get(&entry[layout.PType], 4) != kPtLoad) {
      continue;
    }
    const std::uint64_t offset = fields.Get(&entry[layout.POffset], layout.PWordSize);
    const std::uint64_t address = fields.Get(&entry[layout.PPaddr], layout.PWordSize);
    const std::uint64_t size = fields.Get(&entry[layout.PFilesz], layout.PWordSize);
    if (size == 0) {
      continue;  // memory only (.bss)
    }
    if (!Inside(offset, size, fileSize)) {
      return ElfResult::SegmentOutsideFile;
    }
    if (address > 0xFFFFFFFFu || size > 0x100000000u - address) {
      return ElfResult::SegmentBeyond4GiB;
    }
    if (size >= kMaxSpan) {
      return ElfResult::SpanTooLarge;
    }
    segments.push_back(
        {static_cast<std::uint32_t>(address), offset, static_cast<std::uint32_t>(size)});
  }
  if (segments.empty()) {
    return ElfResult::NoLoadableData;
  }
  std::sort(segments.begin(), segments.end(),
            [](const ElfSegment& a, const ElfSegment& b) { return a.Address < b.Address; });
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const std::uint64_t previousEnd =
        static_cast<std::uint64_t>(segments[i - 1].Address) + segments[i - 1].Size;
    if (segments[i].Address < previousEnd) {
      return ElfResult::OverlappingSegments;
    }
  }
  // Sorted and apart: the last segment ends highest.
  const std::uint64_t span = static_cast<std::uint64_t>(segments.back().Address) +
                             segments.back().Size - segments.front().Address;
  return span >= kMaxSpan ? ElfResult::SpanTooLarge : ElfResult::Ok;
}

}  // namespace

ElfResult ReadElfSegments(const ElfByteSource& file, std::vector<ElfSegment>& segments) {
  segments.clear();
  const ElfResult result = ReadSegments(file, segments);
  if (result != ElfResult::Ok) {
    segments.clear();  // a failure leaves nothing half read
  }
  return result;
}

const char* ElfResultText(ElfResult result) {
  switch (result) {
    case ElfResult::Ok:
      return "No error!";
    case ElfResult::CannotRead:
      return "Can't open file!";
    case ElfResult::NotElf:
      return "Not an ELF file!";
    case ElfResult::UnsupportedClass:
      return "Unsupported ELF class (neither 32 nor 64 bits)!";
    case ElfResult::UnsupportedByteOrder:
      return "Unsupported ELF byte order (neither little nor big endian)!";
    case ElfResult::TruncatedHeader:
      return "Truncated ELF header!";
    case ElfResult::BadProgramHeaderTable:
      return "Program header table invalid or outside the file!";
    case ElfResult::SegmentOutsideFile:
      return "Segment outside the file!";
    case ElfResult::SegmentBeyond4GiB:
      return "Segment beyond the 32-bit address range!";
    case ElfResult::OverlappingSegments:
      return "Overlapping segments!";
    case ElfResult::NoLoadableData:
      return "No loadable data!";
    case ElfResult::SpanTooLarge:
      return "Binary buffer (dynamic array) to large!";
  }
  return "";
}

}  // namespace rompush
