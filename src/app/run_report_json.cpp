// The run report as JSON (doc/report-json.md) and its file.
#include <new>
#include <nlohmann/json.hpp>

#include "app/run_report.h"
#include "base/file_open.h"
#include "console/console.h"
#include "link/system_error_text.h"
#include "rompush_version.h"

namespace rompush {
namespace {

// An absent value becomes null and its key stays in the object, so a reader can tell "not known"
// from a real 0.
template <typename T>
nlohmann::ordered_json OrNull(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// Format is a plain string, so empty stands for "not known" and is turned into null here. An image
// that was named but not loaded thus keeps its file name and has null for the other four keys.
nlohmann::ordered_json ImageJson(const ReportedImage& image) {
  return {{"file", image.File},
          {"format", image.Format.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(image.Format)},
          {"load_address", OrNull(image.LoadAddress)},
          {"size", OrNull(image.Size)},
          {"crc16", OrNull(image.Crc16)}};
}

}  // namespace

std::string RunReportJson(const RunReport& report, int exitStatus) {
  // Made an array explicitly: a default JSON value is null, and a run without lanes should give
  // [].
  nlohmann::ordered_json lanes = nlohmann::ordered_json::array();
  for (const ReportedLane& lane : report.Lanes) {
    lanes.push_back({{"lane", lane.Lane},
                     {"port", lane.Port},
                     {"exit_status", lane.ExitStatus},
                     {"result_line", lane.ResultLine},
                     {"bytes_confirmed", lane.BytesConfirmed},
                     {"seconds", lane.Seconds}});
  }
  const nlohmann::ordered_json json = {
      {"rompush", kVersion},
      {"exit_status", exitStatus},
      {"mode", report.Mode},
      {"image", report.Image ? ImageJson(*report.Image) : nlohmann::ordered_json(nullptr)},
      {"lanes", lanes}};
  // Text that is not UTF-8 (a file name in another encoding) is replaced,
  // never a reason to write no report.
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// The text is complete before the file is touched, so running out of memory while building it
// leaves an earlier report as it was. A failed write is only printed; the run's exit status stays
// the same.
void WriteCurrentRunReport(int exitStatus) {
  const RunReport* report = CurrentRunReport();
  if (report == nullptr) {
    return;
  }
  try {
    const std::string text = RunReportJson(*report, exitStatus);
    if (const std::uint32_t error = ReplaceFileContents(report->Path, text); error != 0) {
      PrintDiagnostic("cannot write the report " + report->Path + ": " + SystemErrorText(error));
    }
  } catch (const std::bad_alloc&) {
    PrintDiagnostic("cannot write the report: out of memory");
  }
}

}  // namespace rompush
