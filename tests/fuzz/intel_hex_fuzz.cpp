// Fuzzes the Intel HEX reader with any file content and any range table.
// Input: one byte whose low two bits give the number of ranges, 9 bytes per
// range (lower, upper, shape), then the file content.
#include <cstddef>
#include <cstdint>

#include "fuzz/intel_hex_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return rompush::test::CheckIntelHexInput(data, size);
}
