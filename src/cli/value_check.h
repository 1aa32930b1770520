// The pieces every settings check is built from: a tally that says each
// failed check in the transcript of the validation, and the value check of
// a numeric setting.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "cli/option_table.h"
#include "console/transcript.h"

namespace rompush {

class ValidationReport {
 public:
  explicit ValidationReport(Transcript& said) : said_(said) {}

  // One failed check: each boxed line goes to the report as it stands (cut
  // to the box), the diagnostic says the whole fault in English on stderr
  // (none when empty); one error is counted however many lines there are.
  void Fail(std::string_view diagnostic, std::initializer_list<std::string_view> boxed);
  void Fail(std::string_view diagnostic, std::span<const std::string_view> boxed);
  int ErrorCount() const { return errorCount_; }
  // A diagnostic that is no failed check (a hint beside one, a note).
  void Note(std::string line) { said_.Diagnostic(std::move(line)); }
  // After any failed check: a star line and the help text.
  int Finish() const;

 private:
  Transcript& said_;
  int errorCount_ = 0;
};

// Converts text (the option's text, trimmed where its row's rule says so)
// into field, against the row's allowed values and with its rule's messages. A text that cannot be converted reports the conversion message and
// goes on with 0, which then meets the range check like any value; the value
// is stored whether it is in range or not. typed is the value as given, for
// the diagnostics.
void CheckValue(std::string_view typed, std::string_view text, const OptionRow& row, int& field,
                ValidationReport& report);

}  // namespace rompush
