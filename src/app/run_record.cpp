#include "app/run_record.h"

#include <utility>


namespace rompush {

void RunRecord::KeepDiagnostics(const Transcript& said) {
  for (std::string& line : said.Diagnostics()) {
    Diagnostics.push_back(std::move(line));
  }
}

void FinishLane(LaneRecord& lane, const SequenceOutcome& outcome, double seconds) {
  lane.State = LaneState::Ran;
  lane.Outcome = outcome;
  lane.Result = ResultOf(outcome);
  lane.Seconds = seconds;
}

ModeResult ValidationFailed(RunRecord& record, const Transcript& said, int errorCount,
                            TranscriptListener& shown) {
  record.ValidationErrors = errorCount;
  const std::string first = said.FirstDiagnostic();
  std::string summary = std::to_string(errorCount) + (errorCount == 1 ? " error" : " errors, the first");
  if (!first.empty()) {
    summary += ": " + first;
  }
  summary += " (see above)";
  shown.Heard({LineKind::Diagnostic, summary});
  record.Diagnostics.push_back(std::move(summary));
  return {ResultSource::Validation, static_cast<std::uint32_t>(errorCount)};
}

const LaneRecord* FailedLane(const RunRecord& record) {
  const LaneRecord* first = nullptr;
  for (const LaneRecord& lane : record.Lanes) {
    if (lane.State == LaneState::Ran && lane.Outcome.End == SequenceEnd::Interrupted) {
      return &lane;
    }
    const bool done = lane.State == LaneState::Ran && (lane.Outcome.End == SequenceEnd::Complete ||
                                                       lane.Outcome.End == SequenceEnd::Held);
    if (first == nullptr && !done) {
      first = &lane;
    }
  }
  return first;
}

std::string_view LaneOutcomeName(const LaneRecord& lane) {
  return lane.State == LaneState::NotStarted ? "not started" : SequenceEndName(lane.Outcome.End);
}

std::string LaneResultLine(const LaneRecord& lane) {
  if (lane.State == LaneState::Ran && !lane.Outcome.ReportLine.empty()) {
    return lane.Outcome.ReportLine;
  }
  return std::string(LaneOutcomeName(lane));
}

}  // namespace rompush
