// Fuzzes the command-line path: the input, split at NUL bytes, is the
// argument list; it is scanned, then validated for both modes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/mode_choice.h"
#include "cli/ignored_arguments.h"
#include "cli/numeric_conversion.h"
#include "cli/option_scanner.h"
#include "cli/settings_validation.h"
#include "console/output_sink.h"

namespace {

// Validation prints its reports, diagnostics and the help text; nobody reads
// them here, and a fuzz log full of them hides what matters.
class DiscardingSink final : public rompush::OutputSink {
 public:
  void WriteReport(std::string_view) override {}
  void WriteDiagnostic(std::string_view) override {}
  bool ShowsProgress() const override { return false; }
  void WriteProgress(std::string_view) override {}
  void ClearProgress() override {}
  void Flush() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DiscardingSink discard;
  const rompush::ScopedOutputSink quiet(discard);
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

  std::vector<const char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
    (void)rompush::ConvertToInt32(arg);
  }

  const rompush::CommandLine line =
      rompush::ScanCommandLine(static_cast<int>(argv.size()), argv.data());
  (void)rompush::SelectMode(line.Markers);
  (void)rompush::ExplainIgnoredArguments(static_cast<int>(argv.size()), argv.data());

  const int commandErrors = rompush::ValidateCommandSettings(line).ErrorCount;
  const int downloadErrors = rompush::ValidateDownloadSettings(line).ErrorCount;
  if (commandErrors < 0 || downloadErrors < 0) {
    __builtin_trap();
  }
  return 0;
}
