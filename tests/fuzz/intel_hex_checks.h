// The Intel HEX reader's checks for one fuzz input: any file content and any
// range table. Input: one byte whose low two bits give the number of ranges,
// 9 bytes per range (lower, upper, shape), then the file content. A failed
// check aborts the process with its reason on stderr; returns 0 otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rompush::test {

int CheckIntelHexInput(const std::uint8_t* data, std::size_t size);

}  // namespace rompush::test
