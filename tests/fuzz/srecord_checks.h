// The Motorola S-record reader's checks for one fuzz input: the input is the
// file content. A failed check aborts the process with its reason on stderr;
// returns 0 otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rompush::test {

int CheckSRecordInput(const std::uint8_t* data, std::size_t size);

}  // namespace rompush::test
