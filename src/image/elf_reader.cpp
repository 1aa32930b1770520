#include "image/elf_reader.h"

#include <algorithm>
#include <array>

namespace rompush {
namespace {

constexpr std::uint32_t kPtLoad = 1;
constexpr std::uint32_t kPtTls = 7;
constexpr std::uint32_t kShtNull = 0;
constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint64_t kShfAlloc = 0x2;
constexpr std::uint64_t kShfTls = 0x400;
constexpr std::uint64_t kMaxSpan = 0x80000000u;  // the image length is a signed 32-bit count
// Sane sizes of the tables, far above what any linked image has: every
// loaded section is looked up among the loaded segments, so both bound the
// time, and the section count bounds the memory of the pieces.
constexpr std::uint64_t kMaxSectionHeaders = 65536;
constexpr std::size_t kMaxLoadSegments = 1024;

// Where the fields that matter here lie, by class: offset and size in the
// ELF header, in one program header and in one section header.
struct Field {
  std::size_t At;
  std::size_t Size;
};
struct Layout {
  std::size_t HeaderSize;
  Field PhOff, ShOff, PhEntSize, PhNum, ShEntSize, ShNum;
  std::size_t PhEntryMin;  // smallest entry that holds every field used
  Field PType, POffset, PVaddr, PPaddr, PFilesz, PMemsz;
  std::size_t ShEntryMin;
  Field ShType, ShFlags, ShAddr, ShOffset, ShSize;
};
constexpr Layout kElf32 = {52,       {28, 4},  {32, 4},  {42, 2},  {44, 2},  {46, 2},
                           {48, 2},  32,       {0, 4},   {4, 4},   {8, 4},   {12, 4},
                           {16, 4},  {20, 4},  40,       {4, 4},   {8, 4},   {12, 4},
                           {16, 4},  {20, 4}};
constexpr Layout kElf64 = {64,       {32, 8},  {40, 8},  {54, 2},  {56, 2},  {58, 2},
                           {60, 2},  56,       {0, 4},   {8, 8},   {16, 8},  {24, 8},
                           {32, 8},  {40, 8},  64,       {4, 4},   {8, 8},   {16, 8},
                           {24, 8},  {32, 8}};

struct ProgramHeader {
  std::uint32_t Type = 0;
  std::uint64_t Offset = 0, Vaddr = 0, Paddr = 0, FileSize = 0, MemSize = 0;
};

struct SectionHeader {
  std::uint32_t Type = 0;
  std::uint64_t Flags = 0, Addr = 0, Offset = 0, Size = 0;
};

// What the program header table says about the image: the segments with
// bytes in the file that PT_LOAD or PT_TLS place (the others are not kept),
// and two facts about all of them.
struct SegmentTable {
  std::vector<ProgramHeader> Loaded;
  bool AnyPhysicalAddress = false;   // some segment has a physical address other than 0
  int LoadedWithMemory = 0;          // PT_LOAD segments that take memory
};

// The section header table: whether the file has one, and its sections with
// contents that are loaded (allocated, not NOBITS, not empty); the others
// are not kept.
struct SectionTable {
  bool Present = false;
  std::vector<SectionHeader> Loaded;
};

// offset + size lies inside a file of fileSize bytes, without overflow.
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

// The headers of one file, read field by field in its byte order.
class ElfHeaders {
 public:
  ElfHeaders(const ElfByteSource& file, const Layout& layout, bool bigEndian)
      : file_(file), layout_(layout), bigEndian_(bigEndian) {}

  ImageError ReadHeader() {
    if (file_.Size() < layout_.HeaderSize) {
      return kElfTruncatedHeader;
    }
    return file_.ReadAt(0, header_.data(), layout_.HeaderSize) ? kNoError : kCannotOpen;
  }

  ImageError ReadProgramHeaders(SegmentTable& out) const {
    const std::uint64_t offset = Get(header_.data(), layout_.PhOff);
    const std::uint64_t entrySize = Get(header_.data(), layout_.PhEntSize);
    const std::uint64_t count = Get(header_.data(), layout_.PhNum);
    if (count == 0) {
      return kNoError;
    }
    // At most 65535 entries of at most 65535 bytes: the product fits easily.
    if (entrySize < layout_.PhEntryMin || !Inside(offset, entrySize * count, file_.Size())) {
      return kElfBadProgramHeaderTable;
    }
    std::array<unsigned char, 64> entry{};
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!file_.ReadAt(offset + i * entrySize, entry.data(), layout_.PhEntryMin)) {
        return kCannotOpen;
      }
      ProgramHeader p;
      p.Type = static_cast<std::uint32_t>(Get(entry.data(), layout_.PType));
      p.Offset = Get(entry.data(), layout_.POffset);
      p.Vaddr = Get(entry.data(), layout_.PVaddr);
      p.Paddr = Get(entry.data(), layout_.PPaddr);
      p.FileSize = Get(entry.data(), layout_.PFilesz);
      p.MemSize = Get(entry.data(), layout_.PMemsz);
      out.AnyPhysicalAddress = out.AnyPhysicalAddress || p.Paddr != 0;
      out.LoadedWithMemory += p.Type == kPtLoad && p.MemSize != 0 ? 1 : 0;
      if ((p.Type != kPtLoad && p.Type != kPtTls) || p.FileSize == 0) {
        continue;
      }
      if (out.Loaded.size() == kMaxLoadSegments) {
        return kElfTooManySegments;
      }
      out.Loaded.push_back(p);
    }
    return kNoError;
  }

  ImageError ReadSectionHeaders(SectionTable& out) const {
    const std::uint64_t offset = Get(header_.data(), layout_.ShOff);
    const std::uint64_t entrySize = Get(header_.data(), layout_.ShEntSize);
    std::uint64_t count = Get(header_.data(), layout_.ShNum);
    if (offset == 0) {
      return kNoError;
    }
    if (entrySize < layout_.ShEntryMin || !Inside(offset, entrySize, file_.Size())) {
      return kElfBadSectionHeaderTable;
    }
    std::array<unsigned char, 64> entry{};
    if (count == 0) {
      // Extended numbering: the count is the size field of entry 0.
      if (!file_.ReadAt(offset, entry.data(), layout_.ShEntryMin)) {
        return kCannotOpen;
      }
      count = Get(entry.data(), layout_.ShSize);
    }
    if (count > file_.Size() / entrySize || !Inside(offset, entrySize * count, file_.Size())) {
      return kElfBadSectionHeaderTable;
    }
    if (count > kMaxSectionHeaders) {
      return kElfSectionTableTooLarge;
    }
    out.Present = count > 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!file_.ReadAt(offset + i * entrySize, entry.data(), layout_.ShEntryMin)) {
        return kCannotOpen;
      }
      SectionHeader s;
      s.Type = static_cast<std::uint32_t>(Get(entry.data(), layout_.ShType));
      s.Flags = Get(entry.data(), layout_.ShFlags);
      s.Addr = Get(entry.data(), layout_.ShAddr);
      s.Offset = Get(entry.data(), layout_.ShOffset);
      s.Size = Get(entry.data(), layout_.ShSize);
      if ((s.Flags & kShfAlloc) == 0 || s.Type == kShtNobits || s.Type == kShtNull || s.Size == 0) {
        continue;
      }
      out.Loaded.push_back(s);
    }
    return kNoError;
  }

 private:
  std::uint64_t Get(const unsigned char* bytes, Field field) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < field.Size; ++i) {
      const unsigned char b = bytes[field.At + (bigEndian_ ? i : field.Size - 1 - i)];
      value = (value << 8) | b;
    }
    return value;
  }

  const ElfByteSource& file_;
  const Layout& layout_;
  bool bigEndian_;
  std::array<unsigned char, 64> header_{};
};

// A piece at address (64 bits wide as computed) of size bytes from offset.
ImageError AddPiece(std::uint64_t address, std::uint64_t offset, std::uint64_t size,
                    std::uint64_t fileSize, ImageError outside, ImageError beyond,
                    std::vector<ElfPiece>& pieces) {
  if (!Inside(offset, size, fileSize)) {
    return outside;
  }
  if (address > 0xFFFFFFFFu || size > 0x100000000u - address) {
    return beyond;
  }
  if (size >= kMaxSpan) {
    return kBufferTooLarge;
  }
  pieces.push_back({static_cast<std::uint32_t>(address), offset, static_cast<std::uint32_t>(size)});
  return kNoError;
}

// The file bytes of every PT_LOAD segment at its physical address.
ImageError PiecesFromSegments(const SegmentTable& segments, std::uint64_t fileSize,
                              std::vector<ElfPiece>& pieces) {
  for (const ProgramHeader& p : segments.Loaded) {
    if (p.Type != kPtLoad) {
      continue;  // thread-local data: no load address of its own
    }
    const ImageError code = AddPiece(p.Paddr, p.Offset, p.FileSize, fileSize,
                                     kElfSegmentOutsideFile, kElfSegmentBeyond4GiB, pieces);
    if (code != kNoError) {
      return code;
    }
  }
  return kNoError;
}

// The section lies in the segment: its file bytes inside the segment's file
// bytes, its addresses inside the segment's memory.
bool SectionInSegment(const SectionHeader& s, const ProgramHeader& p) {
  const bool fileInside =
      s.Offset >= p.Offset && s.Size <= p.FileSize && s.Offset - p.Offset <= p.FileSize - s.Size;
  const bool memoryInside =
      s.Addr >= p.Vaddr && s.Size <= p.MemSize && s.Addr - p.Vaddr <= p.MemSize - s.Size;
  return fileInside && memoryInside;
}

// The load address of a section with contents, as objcopy computes it: from
// the first segment that holds it (PT_LOAD, or PT_TLS for a thread-local
// section), at the same distance from the segment's physical address as its
// file bytes from the segment's; its own address when no segment holds it.
// Files whose segments all have physical address 0 (some linkers write them
// so) take the section's own address when they have more than one loaded
// segment.
std::uint64_t LoadAddressOf(const SectionHeader& s, const SegmentTable& segments) {
  if (!segments.AnyPhysicalAddress && segments.LoadedWithMemory > 1) {
    return s.Addr;
  }
  const bool tls = (s.Flags & kShfTls) != 0;
  for (const ProgramHeader& p : segments.Loaded) {
    const bool candidate = (p.Type == kPtLoad && !tls) || (p.Type == kPtTls && tls);
    if (candidate && SectionInSegment(s, p)) {
      return p.Paddr + (s.Offset - p.Offset);
    }
  }
  return s.Addr;
}

ImageError PiecesFromSections(const SectionTable& sections, const SegmentTable& segments,
                              std::uint64_t fileSize, std::vector<ElfPiece>& pieces) {
  for (const SectionHeader& s : sections.Loaded) {
    const ImageError code = AddPiece(LoadAddressOf(s, segments), s.Offset, s.Size,
                                     fileSize, kElfSectionOutsideFile, kElfSectionBeyond4GiB,
                                     pieces);
    if (code != kNoError) {
      return code;
    }
  }
  return kNoError;
}

// Sorted, apart from each other, spanning less than 2 GiB.
ImageError CheckPieces(std::vector<ElfPiece>& pieces, ImageError overlapping) {
  if (pieces.empty()) {
    return kElfNoLoadableData;
  }
  std::sort(pieces.begin(), pieces.end(),
            [](const ElfPiece& a, const ElfPiece& b) { return a.Address < b.Address; });
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::uint64_t previousEnd =
        static_cast<std::uint64_t>(pieces[i - 1].Address) + pieces[i - 1].Size;
    if (pieces[i].Address < previousEnd) {
      return overlapping;
    }
  }
  // Sorted and apart: the last piece ends highest.
  const std::uint64_t span = static_cast<std::uint64_t>(pieces.back().Address) +
                             pieces.back().Size - pieces.front().Address;
  return span >= kMaxSpan ? kBufferTooLarge : kNoError;
}

ImageError ReadPieces(const ElfByteSource& file, std::vector<ElfPiece>& pieces) {
  const std::uint64_t fileSize = file.Size();
  unsigned char ident[6] = {};
  if (fileSize < 4 || !file.ReadAt(0, ident, 4)) {
    return fileSize < 4 ? kNotElf : kCannotOpen;
  }
  if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') {
    return kNotElf;
  }
  if (fileSize < 6) {
    return kElfTruncatedHeader;
  }
  if (!file.ReadAt(4, ident + 4, 2)) {
    return kCannotOpen;
  }
  if (ident[4] != 1 && ident[4] != 2) {
    return kElfUnsupportedClass;
  }
  if (ident[5] != 1 && ident[5] != 2) {
    return kElfUnsupportedByteOrder;
  }
  ElfHeaders headers(file, ident[4] == 1 ? kElf32 : kElf64, ident[5] == 2);
  SegmentTable segments;
  SectionTable sections;
  ImageError code = headers.ReadHeader();
  if (code == kNoError) {
    code = headers.ReadProgramHeaders(segments);
  }
  if (code == kNoError) {
    code = headers.ReadSectionHeaders(sections);
  }
  if (code != kNoError) {
    return code;
  }
  if (!sections.Present) {
    code = PiecesFromSegments(segments, fileSize, pieces);
    return code != kNoError ? code : CheckPieces(pieces, kElfOverlappingSegments);
  }
  code = PiecesFromSections(sections, segments, fileSize, pieces);
  return code != kNoError ? code : CheckPieces(pieces, kElfOverlappingSections);
}

}  // namespace

ImageError ReadElfImage(const ElfByteSource& file, std::vector<ElfPiece>& pieces) {
  pieces.clear();
  const ImageError code = ReadPieces(file, pieces);
  if (code != kNoError) {
    pieces.clear();  // a failure leaves nothing half read
  }
  return code;
}

}  // namespace rompush
