// The console renderer: what the run said, on the console. Report lines go
// to stdout byte for byte as the console operations frame them, diagnostics
// and progress to stderr (through the current output sink). It renders a
// transcript as it is said (as its listener) or afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/transcript.h"

namespace rompush {

void RenderLine(const TranscriptLine& line);

// The bytes a report line is on stdout (line ends included); empty for a
// diagnostic.
std::string ReportText(const TranscriptLine& line);

// Every line; with reportOnly, the diagnostics are left out (they were
// shown while the run went on).
void RenderTranscript(const Transcript& said, bool reportOnly = false);

// Renders each line as it is said, and the progress of a transfer.
class ConsoleRenderer final : public TranscriptListener {
 public:
  void Heard(const TranscriptLine& line) override { RenderLine(line); }
  bool ShowsProgress() const override;
  void TransferProgress(std::int64_t sent, std::int64_t total, std::string_view line) override;
  void StepProgress(std::string_view line) override;
  void ClearProgress() override;
};

}  // namespace rompush
