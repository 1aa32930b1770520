/*
 * Renders the record of a run as one indented JSON object and writes it to the report's path.
 * Small helpers each build one part of the tree, and null stands for what is not known or does not
 * apply, so that the keys stay the same whatever happened in the run. The run's own diagnostics
 * and those of its lanes are merged into one list, while each lane also keeps its own. The text is
 * rendered in full before the file is replaced, and a failure to write ends as a diagnostic.
 */
#include "app/run_report_json.h"

#include <algorithm>
#include <new>
#include <nlohmann/json.hpp>

#include "base/file_open.h"
#include "console/console.h"
#include "link/system_error_text.h"
#include "rompush_version.h"

namespace rompush {
namespace {

using Json = nlohmann::ordered_json;

// The test is on the optional, not on the value in it: a load address of 0 is written as 0, and
// null is left for a value that is not there.
template <typename T>
Json OrNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// For text, empty counts as not known. A string_view fits neither overload, so callers wrap it in
// a std::string first.
Json OrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// Each run of data as the library gives it: its first address and length.
Json RunsJson(const ImageRecord& image) {
  // Null when there is no format, but an empty array for an image that has a format and no runs: a
  // reader can tell the two apart.
  if (image.Format.empty()) {
    return nullptr;
  }
  // Made an array explicitly, since a default Json is null and would stay null if the loop added
  // nothing.
  Json runs = Json::array();
  for (const DataRun& run : image.Runs) {
    runs.push_back({{"first", run.First}, {"length", run.Length}});
  }
  return runs;
}

// Every stderr line of the run in the order they came: those before the
// lanes, each lane's (named by its lane when there are several), those after.
Json AllDiagnostics(const RunRecord& record) {
  // How many of the run's diagnostics came before the lanes. Without a mark all of them did, and
  // the min keeps the index in range. With three diagnostics and a mark of 2, the list has the
  // first two, then the lanes' lines, then the third.
  const std::size_t before = std::min(record.LanesSaidAfter.value_or(record.Diagnostics.size()),
                                      record.Diagnostics.size());
  Json lines = Json::array();
  for (std::size_t k = 0; k < before; ++k) {
    lines.push_back(record.Diagnostics[k]);
  }
  for (const LaneRecord& lane : record.Lanes) {
    const std::string name = record.Lanes.size() > 1
                                 ? "lane " + std::to_string(lane.Lane) + " (" + lane.Port + "): "
                                 : std::string();
    for (const std::string& line : lane.Said.Diagnostics()) {
      lines.push_back(name + line);
    }
  }
  for (std::size_t k = before; k < record.Diagnostics.size(); ++k) {
    lines.push_back(record.Diagnostics[k]);
  }
  return lines;
}

Json ImageJson(const ImageRecord& image) {
  const char* error = image.Error != kNoError ? ImageErrorText(image.Error) : nullptr;
  return {{"file", image.File},
          {"format", OrNull(image.Format)},
          {"load_address", OrNull(image.LoadAddress)},
          {"size", OrNull(image.Size)},
          {"crc16", OrNull(image.Crc16)},
          {"runs", RunsJson(image)},
          {"error", error != nullptr ? Json(error) : Json(nullptr)}};
}

Json LinkJson(const SequenceOutcome& outcome) {
  const LinkOutcome link = outcome.Link;
  // An interrupted sequence gives null here even if its link reports an error, because the stop is
  // not a failure of the link.
  if (link.IsOk() || outcome.End != SequenceEnd::Failed) {
    return nullptr;
  }
  if (link.IsSystemError()) {
    return {{"system_error", link.Number()}, {"text", outcome.SystemErrorText}};
  }
  return {{"link_code", link.Number()}};
}

Json LaneJson(const LaneRecord& lane) {
  const SequenceOutcome& outcome = lane.Outcome;
  // The outcome of a lane that did not run says nothing about the line, so its step, place, error
  // and CRC are written as null. The byte counts and the seconds are written either way.
  const bool ran = lane.State == LaneState::Ran;
  return {{"lane", lane.Lane},
          {"port", lane.Port},
          {"outcome", LaneOutcomeName(lane)},
          {"step", ran ? OrNull(std::string(SequenceStepName(outcome.Step))) : Json(nullptr)},
          {"where", ran && !outcome.Succeeded() ? OrNull(outcome.Where) : Json(nullptr)},
          {"exit_status", ExitStatusFor(lane.Result)},
          {"result_line", LaneResultLine(lane)},
          {"error", ran ? LinkJson(outcome) : Json(nullptr)},
          {"bytes_total", outcome.BytesTotal},
          {"bytes_confirmed", outcome.BytesConfirmed},
          {"crc16", ran ? OrNull(outcome.Crc16) : Json(nullptr)},
          {"seconds", lane.Seconds},
          {"diagnostics", lane.Said.Diagnostics()}};
}

}  // namespace

std::string RunReportJson(const RunRecord& record, int exitStatus) {
  Json lanes = Json::array();
  for (const LaneRecord& lane : record.Lanes) {
    lanes.push_back(LaneJson(lane));
  }
  const LaneRecord* failed = FailedLane(record);
  // The library turns a braced list of pairs that start with a string into an object, and
  // ordered_json keeps the keys in the order written here.
  const Json json = {{"schema", kRunReportSchema},
                     {"rompush", kVersion},
                     {"exit_status", exitStatus},
                     {"mode", record.Mode},
                     {"image", record.Image ? ImageJson(*record.Image) : Json(nullptr)},
                     {"validation_errors", record.ValidationErrors},
                     {"diagnostics", AllDiagnostics(record)},
                     {"failed_lane", failed != nullptr ? Json(failed->Lane) : Json(nullptr)},
                     {"trace", OrNull(record.TraceFile)},
                     {"lanes", lanes}};
  // Text that is not UTF-8 (a file name in another encoding) is replaced,
  // never a reason to write no report.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void WriteRunReport(const std::string& path, const RunRecord& record, int exitStatus) {
  try {
    const std::string text = RunReportJson(record, exitStatus);
    if (const std::uint32_t error = ReplaceFileContents(path, text); error == kRefusedTerminal) {
      PrintDiagnostic("cannot write the report " + path +
                      ": it is a terminal or a serial port, where the report would go out on the "
                      "line; give a file");
    } else if (error != 0) {
      PrintDiagnostic("cannot write the report " + path + ": " + SystemErrorText(error));
    }
  } catch (const std::bad_alloc&) {
    // One fixed text without the path, as joining strings here would allocate again.
    PrintDiagnostic("cannot write the report: out of memory");
  }
}

}  // namespace rompush
