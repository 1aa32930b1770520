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

}  // namespace rompush
