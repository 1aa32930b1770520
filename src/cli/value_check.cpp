#include "cli/value_check.h"

#include <optional>
#include <string>

#include "cli/help_text.h"
#include "cli/numeric_conversion.h"
#include "cli/option_table.h"

namespace rompush {

void ValidationReport::Fail(std::string_view diagnostic,
                            std::initializer_list<std::string_view> boxed) {
  Fail(diagnostic, std::span<const std::string_view>(boxed.begin(), boxed.size()));
}

void ValidationReport::Fail(std::string_view diagnostic, std::span<const std::string_view> boxed) {
  for (std::string_view line : boxed) {
    said_.Boxed(std::string(line));
  }
  if (!diagnostic.empty()) {
    said_.Diagnostic(std::string(diagnostic));
  }
  ++errorCount_;
}

int ValidationReport::Finish() const {
  if (errorCount_ != 0) {
    said_.Star();
    SayHelp(said_);
  }
  return errorCount_;
}

void CheckValue(std::string_view typed, std::string_view text, const OptionRow& row, int& field,
                ValidationReport& report) {
  field = 0;
  // Built by appending: "literal" + std::string inserts at 0, on which GCC 12
  // gives a false -Wrestrict warning at -O3 on 32-bit ARM.
  const ValueRule& rule = row.Rule;
  const std::string letter = std::string("-").append(1, row.Letter);
  const std::string option = std::string(letter).append(":").append(typed);
  const std::string range = RangeText(row);
  const std::optional<std::int32_t> converted = ConvertToInt32(text);
  if (!converted) {
    const std::string diagnostic =
        typed.empty()
            ? std::string(letter)
                  .append(": ")
                  .append(rule.What)
                  .append(" is missing: give it as ")
                  .append(letter)
                  .append(":")
                  .append(row.ValueName)
                  .append(" (" + range + ")")
            : option + ": " + std::string(rule.What) +
                  " is not a number (decimal, or hexadecimal after 0x, x or $); it must be " +
                  range;
    report.Fail(diagnostic, {rule.ConversionMessage});
  }
  const std::int32_t value = converted.value_or(0);
  if (!row.Allowed.Contains(value)) {
    // A value that is no number was said above with its range: the range
    // check of the 0 it is taken as says nothing more on stderr.
    std::string diagnostic;
    if (converted) {
      diagnostic = option + ": " + std::string(rule.What) + " must be " + range;
      if (std::to_string(value) != text) {
        diagnostic += " (read as " + std::to_string(value) + ")";
      }
    }
    report.Fail(diagnostic, rule.RangeMessage);
  }
  field = value;
}

}  // namespace rompush
