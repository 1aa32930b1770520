// Fuzzes the command-line path: the input, split at NUL bytes, is the
// argument list; it is scanned, then validated for both modes (the checks:
// fuzz/options_checks.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/output_sink.h"
#include "fuzz/options_checks.h"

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
  return rompush::test::CheckOptionsInput(data, size);
}
