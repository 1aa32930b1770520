// Fuzzes the ELF reader with any file content.
#include <cstddef>
#include <cstdint>

#include "fuzz/elf_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return rompush::test::CheckElfInput(data, size);
}
