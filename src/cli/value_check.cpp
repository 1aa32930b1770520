#include "cli/value_check.h"

#include <optional>
#include <string>

#include "cli/help_text.h"
#include "cli/numeric_conversion.h"
#include "cli/option_table.h"
#include "console/console.h"

namespace rompush {

void ValidationReport::Fail(std::string_view diagnostic,
                            std::initializer_list<std::string_view> boxed) {
  Fail(diagnostic, std::span<const std::string_view>(boxed.begin(), boxed.size()));
}

void ValidationReport::Fail(std::string_view diagnostic, std::span<const std::string_view> boxed) {
  for (std::string_view line : boxed) {
    PrintBoxedLine(std::string(line));
  }
  if (!diagnostic.empty()) {
    PrintDiagnostic(diagnostic);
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

void CheckValue(std::string_view typed, std::string_view text, const ValueRule& rule, int& field,
                ValidationReport& report) {
  field = 0;
  const std::string option = "-" + std::string(1, rule.Letter) + ":" + std::string(typed);
  const OptionRow* row = FindLetterOption(rule.Letter);
  const std::string range = row != nullptr ? std::string(row->Range) : std::string();
  const std::optional<std::int32_t> converted = ConvertToInt32(text);
  if (!converted) {
    const std::string diagnostic =
        typed.empty()
            ? "-" + std::string(1, rule.Letter) + ": " + std::string(rule.What) +
                  " is missing: give it as -" + std::string(1, rule.Letter) + ":" +
                  std::string(row != nullptr ? row->ValueName : "VALUE") + " (" + range + ")"
            : option + ": " + std::string(rule.What) +
                  " is not a number (decimal, or hexadecimal after 0x, x or $)";
    report.Fail(diagnostic, {rule.ConversionMessage});
  }
  const std::int32_t value = converted.value_or(0);
  if (!rule.InRange(value)) {
    std::string diagnostic = option + ": " + std::string(rule.What) + " must be " + range;
    if (!converted) {
      diagnostic += " (taken as 0)";
    } else if (std::to_string(value) != text) {
      diagnostic += " (read as " + std::to_string(value) + ")";
    }
    report.Fail(diagnostic, rule.RangeMessage);
  }
  field = value;
}

}  // namespace rompush
