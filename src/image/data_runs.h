// Collecting the runs of data a loader finds (LoadedImage::Runs). Records
// usually follow each other, so AddDataRun extends the last run when it can;
// FinishDataRuns orders and merges whatever came out of order.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_loaders.h"

namespace rompush {

// Adds count bytes at first (count 0 adds nothing).
void AddDataRun(std::vector<DataRun>& runs, std::uint32_t first, std::uint32_t count);

// Sorts the runs and merges adjacent and overlapping ones.
void FinishDataRuns(std::vector<DataRun>& runs);

}  // namespace rompush
