/*
 * Converts option text in stages: blanks and one sign come off the front, the prefix decides the
 * base, and a digit reader for that base builds the magnitude. A failure at any stage ends as
 * nullopt, never as a clamped or partial value. The sign is applied last, since hexadecimal text
 * is a bit pattern and decimal text a bounded magnitude.
 */
#include "cli/numeric_conversion.h"

#include "base/hex_digits.h"

namespace rompush {
namespace {

// Leading zeros are not significant; the value must fit in 32 bits.
std::optional<std::uint32_t> ParseHexPattern(std::string_view digits) {
  if (digits.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : digits) {
    const std::uint8_t digit = HexDigitValue(c);
    if (digit == kNotHexDigit) {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint64_t>(digit);
    // Testing after each digit keeps value below 2^32 before the next step, so the 64-bit product
    // cannot overflow however long the text is: "100000000" stops at its ninth digit, "000000001"
    // gives 1.
    if (value > 0xFFFFFFFFu) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(value);
}

// The magnitude of a decimal number, as long as it does not exceed limit.
std::optional<std::uint64_t> ParseDecimalMagnitude(std::string_view digits, std::uint64_t limit) {
  if (digits.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > limit) {
      return std::nullopt;
    }
  }
  return value;
}

// isHex is reported apart from the digits: "$" alone leaves an empty text, which the hexadecimal
// reader then rejects.
std::string_view HexDigitsAfterPrefix(std::string_view rest, bool& isHex) {
  isHex = true;
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    return rest.substr(2);
  }
  if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
    return rest.substr(1);
  }
  isHex = false;
  return rest;
}

}  // namespace

std::optional<std::int32_t> ConvertToInt32(std::string_view text) {
  while (text.starts_with(' ')) {
    text.remove_prefix(1);
  }
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  bool isHex = false;
  const std::string_view digits = HexDigitsAfterPrefix(text, isHex);
  if (isHex) {
    const std::optional<std::uint32_t> pattern = ParseHexPattern(digits);
    if (!pattern) {
      return std::nullopt;
    }
    // Negating in unsigned arithmetic keeps -$80000000 defined: it stays
    // -2147483648, as the 32-bit pattern says.
    const std::uint32_t bits = negative ? 0u - *pattern : *pattern;
    return static_cast<std::int32_t>(bits);
  }
  // The negative side reaches one further, so "-2147483648" passes and "2147483648" fails.
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  const std::optional<std::uint64_t> magnitude = ParseDecimalMagnitude(digits, limit);
  if (!magnitude) {
    return std::nullopt;
  }
  if (negative) {
    // Widened before negating, because 2147483648 does not fit in an int32_t.
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(*magnitude));
  }
  return static_cast<std::int32_t>(*magnitude);
}

}  // namespace rompush
