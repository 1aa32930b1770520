#include "fuzz/options_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/mode_choice.h"
#include "cli/ignored_arguments.h"
#include "cli/numeric_conversion.h"
#include "cli/option_scanner.h"
#include "cli/settings_validation.h"

namespace rompush::test {
namespace {

[[noreturn]] void FailOptions(const char* reason) {
  std::fprintf(stderr, "options check failed: %s\n", reason);
  std::abort();
}

CommandLine Scan(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
  }
  return ScanCommandLine(static_cast<int>(argv.size()), argv.data());
}

// A failed validation ends its transcript with the star line and the help
// text; a passing one has no star line at all.
void CheckOutcome(const ValidatedSettings& result) {
  const std::vector<TranscriptLine>& lines = result.Said.Lines();
  const bool star = std::any_of(lines.begin(), lines.end(), [](const TranscriptLine& line) {
    return line.Kind == LineKind::Star;
  });
  if (result.ErrorCount < 0) FailOptions("negative error count");
  if (star != (result.ErrorCount > 0))
    FailOptions("star line without errors, or errors without it");
  const auto boxed = std::count_if(lines.begin(), lines.end(), [](const TranscriptLine& line) {
    return line.Kind == LineKind::Boxed;
  });
  if (boxed < result.ErrorCount) FailOptions("a failed check without its boxed message");
}

bool SameOutcome(const ValidatedSettings& a, const ValidatedSettings& b) {
  return a.ErrorCount == b.ErrorCount && a.Said.Lines() == b.Said.Lines();
}

// Whether line validates in both modes as command and download did.
bool SameValidation(const CommandLine& line, const ValidatedSettings& command,
                    const ValidatedSettings& download) {
  return SameOutcome(ValidateCommandSettings(line), command) &&
         SameOutcome(ValidateDownloadSettings(line), download);
}

}  // namespace

int CheckOptionsInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = {"rompush"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(current);
  for (const std::string& arg : args) {
    (void)ConvertToInt32(arg);
  }

  const CommandLine line = Scan(args);
  (void)SelectMode(line.Markers);
  {
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
      argv.push_back(arg.c_str());
    }
    (void)ExplainIgnoredArguments(static_cast<int>(argv.size()), argv.data());
  }
  const ValidatedSettings command = ValidateCommandSettings(line);
  const ValidatedSettings download = ValidateDownloadSettings(line);
  CheckOutcome(command);
  CheckOutcome(download);

  // The letter options the scanner took, and the file name, scan into the
  // same records: what was ignored changes nothing, and validation of the
  // rescanned line says the same.
  std::vector<std::string> taken = {"rompush"};
  for (const GivenOption& given : line.Given) {
    taken.push_back(given.Text);
  }
  if (line.Markers.FileNamePresent != 0) {
    taken.push_back(line.Texts.FileName);
  }
  CommandLine again = Scan(taken);
  if (!(again.Texts == line.Texts) || !(again.Markers == line.Markers) ||
      again.HelpRequested != line.HelpRequested) {
    FailOptions("the options taken scan into other records");
  }
  again.Long = line.Long;
  if (!SameValidation(again, command, download)) {
    // The ports and files that validation looks at belong to the machine and
    // may change between two calls: only a line that validates the same when
    // asked again, while the rescanned one still differs, shows a fault.
    if (SameValidation(line, command, download) && !SameValidation(again, command, download)) {
      FailOptions("the rescanned line validates otherwise");
    }
  }
  return 0;
}

}  // namespace rompush::test
