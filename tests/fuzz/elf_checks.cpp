/*
 * Runs the ELF reader over an arbitrary byte string and aborts the process as soon as the result
 * breaks a rule. A rejected input must leave no segments; an accepted one must give nonempty,
 * sorted, disjoint pieces that lie inside the input and span less than 2 GiB. CheckElfInput
 * returns 0 in either case, so only the abort in Fail signals a broken rule.
 */
#include "fuzz/elf_checks.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "image/elf_reader.h"
#include "support/elf_memory_source.h"

namespace rompush::test {
namespace {

[[noreturn]] void Fail(const char* reason) {
  std::fprintf(stderr, "elf check failed: %s\n", reason);
  std::abort();
}

}  // namespace

int CheckElfInput(const std::uint8_t* data, std::size_t size) {
  const ElfMemorySource source(data, size);
  std::vector<ElfPiece> segments;
  const ImageError result = ReadElfImage(source, segments);
  if (result != kNoError) {
    if (!segments.empty()) Fail("segments kept after a failure");
    return 0;
  }
  if (segments.empty()) Fail("success without a segment");
  std::uint64_t previousEnd = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const ElfPiece& s = segments[i];
    if (s.Size == 0) Fail("empty segment");
    // The offset test comes first, so that the subtraction cannot wrap.
    if (s.FileOffset > size || s.Size > size - s.FileOffset) Fail("segment outside the input");
    const std::uint64_t end = static_cast<std::uint64_t>(s.Address) + s.Size;
    if (end > 0x100000000u) Fail("segment beyond 4 GiB");
    if (i > 0 && s.Address < previousEnd) Fail("segments overlap or are unsorted");
    previousEnd = end;
  }
  if (previousEnd - segments.front().Address >= 0x80000000u) Fail("span of 2 GiB or more");
  // Every byte of every segment can be read from the source.
  unsigned char byte = 0;
  for (const ElfPiece& s : segments) {
    if (!source.ReadAt(s.FileOffset + s.Size - 1, &byte, 1)) Fail("last byte unreadable");
  }
  return 0;
}

}  // namespace rompush::test
