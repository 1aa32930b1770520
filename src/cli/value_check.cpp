#include "cli/value_check.h"

#include <optional>
#include <string>

#include "cli/help_text.h"
#include "cli/numeric_conversion.h"
#include "console/console.h"

namespace rompush {

void ValidationReport::Fail(std::initializer_list<std::string_view> lines) {
  Fail(std::span<const std::string_view>(lines.begin(), lines.size()));
}

void ValidationReport::Fail(std::span<const std::string_view> lines) {
  for (std::string_view line : lines) {
    PrintBoxedLine(std::string(line));
  }
  ++errorCount_;
}

int ValidationReport::Finish() const {
  if (errorCount_ != 0) {
    PrintStarLine();
    PrintHelp();
  }
  return errorCount_;
}

void CheckValue(std::string_view text, const ValueRule& rule, int& field,
                ValidationReport& report) {
  field = 0;
  const std::optional<std::int32_t> converted = ConvertToInt32(text);
  if (!converted) {
    report.Fail({rule.ConversionMessage});
  }
  const std::int32_t value = converted.value_or(0);
  if (!rule.InRange(value)) {
    report.Fail(rule.RangeMessage);
  }
  field = value;
}

}  // namespace rompush
