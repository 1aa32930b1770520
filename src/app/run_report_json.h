// The JSON renderer: the run's record as one JSON object for machines
// (--report-json FILE, described in doc/report-json.md).
#pragma once

#include <string>

#include "app/run_record.h"

namespace rompush {

// The report's schema: raised whenever a field changes its meaning or goes.
inline constexpr int kRunReportSchema = 3;

std::string RunReportJson(const RunRecord& record, int exitStatus);

// Writes the report to path, replacing the file at once (a temporary file
// renamed); a failure is one diagnostic on the console, never a change of
// the exit status.
void WriteRunReport(const std::string& path, const RunRecord& record, int exitStatus);

}  // namespace rompush
