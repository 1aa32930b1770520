// Turning an option text into a signed 32-bit number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rompush {

// Accepts leading blanks (code 32 only), one optional sign, then either a
// hexadecimal number after "$", "x", "X", "0x" or "0X" (at most 32 bits; the
// bit pattern is read as signed, so $FFFFFFFF is -1) or a decimal number in
// the signed 32-bit range (leading zeros allowed, never octal). Anything else
// after the sign, a blank at the end included, makes it fail.
std::optional<std::int32_t> ConvertToInt32(std::string_view text);

}  // namespace rompush
