// The one record of a run: what was loaded, how each lane ended, what was
// said. The modes fill in the record their caller gives them; the console
// renderer has shown it as it went, the JSON renderer (--report-json) writes
// it when the run ends. Nothing in it is read back out of printed text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/exit_status.h"
#include "console/transcript.h"
#include "emulator/sequence_outcome.h"
#include "image/data_runs.h"
#include "image/image_error.h"

namespace rompush {

struct ImageRecord {
  std::string File;  // as given
  // Known once the image is loaded (Format empty before).
  std::string Format;
  std::optional<std::uint32_t> LoadAddress;
  std::optional<std::int64_t> Size;  // first to last address, gaps included
  std::optional<std::uint16_t> Crc16;
  std::vector<DataRun> Runs;          // the runs of data, once loaded
  ImageError Error = kNoError;        // why it could not be loaded
};

enum class LaneState : std::uint8_t { NotStarted, Ran };

// One lane: a single port is lane 0.
struct LaneRecord {
  int Lane = 0;
  std::string Port;  // as the report shows it
  LaneState State = LaneState::NotStarted;
  SequenceOutcome Outcome;  // how it ended, once it ran
  ModeResult Result;        // what its exit status would be alone
  double Seconds = 0;       // from the lane's own start to its end
  Transcript Said;          // its report lines and diagnostics
};

struct RunRecord {
  std::string Mode;  // download, command, map, help, version, list-ports
  std::optional<ImageRecord> Image;
  int ValidationErrors = 0;
  std::vector<LaneRecord> Lanes;
  // The diagnostics of the run outside its lanes (validation, loading, watch), in order.
  std::vector<std::string> Diagnostics;
  std::string TraceFile;  // the trace of the line as named (--trace), once it was opened
  // How many of those came before the lanes ran (the others came after).
  std::optional<std::size_t> LanesSaidAfter;

  // Keeps the diagnostics of said (a step outside the lanes).
  void KeepDiagnostics(const Transcript& said);
};

// A failed validation, kept, and its last line told to shown (its messages
// and the help box were told already): one diagnostic after the box, where
// the eye is, with the count and the first cause. Returns the validation's
// result.
ModeResult ValidationFailed(RunRecord& record, const Transcript& said, int errorCount,
                            TranscriptListener& shown);

// Times a lane from construction to Stop.
class LaneClock {
 public:
  LaneClock() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// The lane's record after its sequence ended.
void FinishLane(LaneRecord& lane, const SequenceOutcome& outcome, double seconds);

// The lane whose result is the run's: a lane that a stop interrupted (a
// stop ends the whole run), otherwise the first lane in lane order that
// failed, gave up or was never started; never a held lane (it got its data
// and only waited for the others). Null when every lane completed.
const LaneRecord* FailedLane(const RunRecord& record);

// How the lane ended, in words that cannot be taken for success unless it
// succeeded: "complete", "failed", "aborted", "interrupted", "held", "not started".
std::string_view LaneOutcomeName(const LaneRecord& lane);
// The lane's concluding report line; a lane that showed none says how it
// ended ("interrupted", "not started").
std::string LaneResultLine(const LaneRecord& lane);

}  // namespace rompush
