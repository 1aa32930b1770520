/*
 * Keeps a list of address runs in two stages: a cheap append while data arrives, then one pass
 * that repairs whatever order is left.
 */
#include "image/data_runs.h"

#include <algorithm>

namespace rompush {
namespace {

// One past the last address, in 64 bits: First 0xFFFFFFF0 with Length 0x10 ends at 0x100000000,
// which 32 bits would wrap to 0.
std::uint64_t EndOf(const DataRun& run) { return std::uint64_t{run.First} + run.Length; }

}  // namespace

void AddDataRun(std::vector<DataRun>& runs, std::uint32_t first, std::uint32_t count) {
  if (count == 0) {
    return;
  }
  if (!runs.empty()) {
    DataRun& last = runs.back();
    const std::uint64_t end = EndOf(last);
    // A start equal to the end also joins: 0x100 + 0x10 followed by 0x110 + 0x10 becomes one run
    // of 0x20.
    if (first >= last.First && first <= end) {
      const std::uint64_t newEnd = std::max(end, std::uint64_t{first} + count);
      last.Length = static_cast<std::uint32_t>(newEnd - last.First);
      return;
    }
  }
  runs.push_back({first, count});
}

void FinishDataRuns(std::vector<DataRun>& runs) {
  // Also true when b starts below a, so one test finds disorder as well as contact.
  const auto touching = [](const DataRun& a, const DataRun& b) { return b.First <= EndOf(a); };
  if (std::adjacent_find(runs.begin(), runs.end(), touching) == runs.end()) {
    return;  // the common case: already ordered with gaps between
  }
  std::sort(runs.begin(), runs.end(),
            [](const DataRun& a, const DataRun& b) { return a.First < b.First; });
  std::vector<DataRun> merged;
  merged.reserve(runs.size());
  for (const DataRun& run : runs) {
    if (!merged.empty() && run.First <= EndOf(merged.back())) {
      DataRun& last = merged.back();
      // The larger end wins, since a run may lie wholly inside the one before it.
      const std::uint64_t end = std::max(EndOf(last), EndOf(run));
      last.Length = static_cast<std::uint32_t>(end - last.First);
    } else {
      merged.push_back(run);
    }
  }
  runs = std::move(merged);
}

}  // namespace rompush
