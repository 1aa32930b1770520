#include "image/data_runs.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace rompush {
namespace {

using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Runs Collect(const Runs& added) {
  std::vector<DataRun> runs;
  for (const auto& [first, count] : added) {
    AddDataRun(runs, first, count);
  }
  FinishDataRuns(runs);
  Runs out;
  for (const DataRun& run : runs) {
    out.emplace_back(run.First, run.Length);
  }
  return out;
}

TEST(DataRuns, AdjacentAndOverlappingPiecesMergeInAnyOrder) {
  const std::vector<std::pair<Runs, Runs>> cases = {
      {{}, {}},
      {{{0x10, 0}}, {}},
      // Consecutive records: one run.
      {{{0, 16}, {16, 16}, {32, 8}}, {{0, 40}}},
      // Gaps stay.
      {{{0, 16}, {0x1800, 16}, {0x1810, 16}}, {{0, 16}, {0x1800, 32}}},
      // Overlap and a piece inside the last run.
      {{{0, 16}, {8, 16}, {4, 2}}, {{0, 24}}},
      // Out of order, touching and overlapping after sorting.
      {{{0x100, 16}, {0, 16}, {0x10, 0xF0}, {0x200, 1}, {0x180, 0x80}},
       {{0, 0x110}, {0x180, 0x81}}},
      // Up to the last address.
      {{{0xFFFFFFF0, 16}, {0, 1}}, {{0, 1}, {0xFFFFFFF0, 16}}},
  };
  for (const auto& [added, expected] : cases) {
    EXPECT_EQ(Collect(added), expected);
  }
}

}  // namespace
}  // namespace rompush
