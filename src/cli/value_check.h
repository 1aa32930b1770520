// The pieces every settings check is built from: a tally that prints each
// failed check at once, and the value check of a numeric setting.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace rompush {

class ValidationReport {
 public:
  // One failed check: each line is printed as a boxed line, one error is
  // counted however many lines there are.
  void Fail(std::initializer_list<std::string_view> lines);
  void Fail(std::span<const std::string_view> lines);
  int ErrorCount() const { return errorCount_; }
  // After any failed check: a star line and the help text.
  int Finish() const;

 private:
  int errorCount_ = 0;
};

struct ValueRule {
  std::string_view ConversionMessage;
  std::span<const std::string_view> RangeMessage;
  bool (*InRange)(std::int32_t value);
};

// Converts text into field. A text that cannot be converted reports the
// conversion message and goes on with 0, which then meets the range check
// like any value; the value is stored whether it is in range or not.
void CheckValue(std::string_view text, const ValueRule& rule, int& field, ValidationReport& report);

}  // namespace rompush
