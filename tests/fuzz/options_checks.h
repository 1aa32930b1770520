// The command line's checks for one fuzz input: the input, split at NUL
// bytes, is the argument list. A failed check aborts the process with its
// reason on stderr; returns 0 otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rompush::test {

int CheckOptionsInput(const std::uint8_t* data, std::size_t size);

}  // namespace rompush::test
