// A small ELF file built in memory, header fields set by hand: the malformed
// cases of the reader tests and the fuzz seeds start from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rompush::test {

struct ElfSegmentSpec {
  std::uint32_t Type = 1;  // PT_LOAD
  std::uint64_t Offset = 0;
  std::uint64_t Address = 0;  // physical
  std::uint64_t FileSize = 0;
  std::uint64_t MemSize = 0;
};

class ElfBuilder {
 public:
  ElfBuilder(bool is64, bool bigEndian) : is64_(is64), big_(bigEndian) {}

  std::size_t HeaderSize() const { return is64_ ? 64 : 52; }
  std::size_t EntrySize() const { return is64_ ? 56 : 32; }

  // ELF header, program header table right after it, then the payload.
  std::string Build(const std::vector<ElfSegmentSpec>& segments, const std::string& payload) const {
    std::string out(HeaderSize(), '\0');
    out[0] = 0x7F;
    out[1] = 'E';
    out[2] = 'L';
    out[3] = 'F';
    out[4] = is64_ ? 2 : 1;
    out[5] = big_ ? 2 : 1;
    out[6] = 1;
    Put(out, 16, 2, 2);  // ET_EXEC
    Put(out, is64_ ? 32 : 28, is64_ ? 8 : 4, HeaderSize());
    Put(out, is64_ ? 52 : 40, 2, HeaderSize());
    Put(out, is64_ ? 54 : 42, 2, EntrySize());
    Put(out, is64_ ? 56 : 44, 2, segments.size());
    for (const ElfSegmentSpec& s : segments) {
      std::string entry(EntrySize(), '\0');
      Put(entry, 0, 4, s.Type);
      if (is64_) {
        Put(entry, 8, 8, s.Offset);
        Put(entry, 16, 8, s.Address);
        Put(entry, 24, 8, s.Address);
        Put(entry, 32, 8, s.FileSize);
        Put(entry, 40, 8, s.MemSize);
      } else {
        Put(entry, 4, 4, s.Offset);
        Put(entry, 8, 4, s.Address);
        Put(entry, 12, 4, s.Address);
        Put(entry, 16, 4, s.FileSize);
        Put(entry, 20, 4, s.MemSize);
      }
      out += entry;
    }
    return out + payload;
  }

  // Offset of the payload for a table of n entries.
  std::size_t PayloadOffset(std::size_t n) const { return HeaderSize() + n * EntrySize(); }

  void Put(std::string& bytes, std::size_t at, std::size_t size, std::uint64_t value) const {
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t shift = 8 * (big_ ? size - 1 - i : i);
      bytes[at + i] = static_cast<char>((value >> shift) & 0xFF);
    }
  }

 private:
  bool is64_;
  bool big_;
};

}  // namespace rompush::test
