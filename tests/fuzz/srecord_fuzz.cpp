// Fuzzes the Motorola S-record reader; the input is the file content.
#include <cstddef>
#include <cstdint>

#include "fuzz/srecord_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return rompush::test::CheckSRecordInput(data, size);
}
