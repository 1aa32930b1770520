#include "app/run_record.h"

namespace rompush {

void RunRecord::KeepDiagnostics(const Transcript& said) {
  for (const TranscriptLine& line : said.Lines()) {
    if (line.Kind == LineKind::Diagnostic) {
      Diagnostics.push_back(line.Text);
    }
  }
}

void FinishLane(LaneRecord& lane, const SequenceOutcome& outcome, double seconds) {
  lane.State = LaneState::Ran;
  lane.Outcome = outcome;
  lane.Result = ResultOf(outcome);
  lane.Seconds = seconds;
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
