#include "cli/numeric_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace rompush {
namespace {

struct Case {
  std::string text;
  std::optional<std::int32_t> expected;
};

TEST(NumericConversion, TableOfTexts) {
  const Case cases[] = {
      // Decimal: signs, leading zeros (never octal), the signed 32-bit range.
      {"0", 0},
      {"9600", 9600},
      {"+5", 5},
      {"-1", -1},
      {"-0", 0},
      {"010", 10},
      {"000000000000000000000000000042", 42},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"4294967295", std::nullopt},
      {"99999999999999999999999999999", std::nullopt},
      // Hexadecimal after $, x, X, 0x, 0X; the 32-bit pattern is read as signed.
      {"$2580", 9600},
      {"$1F", 31},
      {"$1f", 31},
      {"x10", 16},
      {"X10", 16},
      {"0x10", 16},
      {"0X10", 16},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"-$80000000", INT32_MIN},
      {"-0x10", -16},
      {"+$10", 16},
      {"$000000001", 1},  // leading zeros are not significant
      {"$100000000", std::nullopt},
      {"$FFFFFFFFF", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"$G", std::nullopt},
      {"$$1", std::nullopt},
      {"0x0x1", std::nullopt},
      {"$ 1", std::nullopt},
      {"1A", std::nullopt},  // no hex without a prefix
      // Blanks: leading ones (code 32 only) are skipped, no others are.
      {"  42", 42},
      {"  -42", -42},
      {"42 ", std::nullopt},
      {"- 5", std::nullopt},
      {"+ 5", std::nullopt},
      {"\t42", std::nullopt},
      {"4 2", std::nullopt},
      // Anything else fails.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"--5", std::nullopt},
      {"+-5", std::nullopt},
      {"1.5", std::nullopt},
      {"1,5", std::nullopt},
      {"fast", std::nullopt},
      {std::string("1") + '\0' + "2", std::nullopt},
      {"\xC3\x9F", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertToInt32(c.text), c.expected) << "text: \"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace rompush
