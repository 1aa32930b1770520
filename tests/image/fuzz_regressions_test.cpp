// Replays the inputs that the fuzzers found (and their seeds) through
// the fuzz target's own checks, so that every build catches them again
// (the image readers' and the command line's).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/elf_checks.h"
#include "fuzz/intel_hex_checks.h"
#include "fuzz/options_checks.h"
#include "fuzz/srecord_checks.h"
#include "support/process.h"

namespace rompush {
namespace {

std::vector<std::filesystem::path> InputsUnder(const std::string& folder) {
  std::vector<std::filesystem::path> inputs;
  if (std::filesystem::is_directory(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file()) {
        inputs.push_back(entry.path());
      }
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

// Replays the kept inputs and the seeds of one target through its checks.
void ReplayKeptInputs(const std::string& target,
                      int (*check)(const std::uint8_t* data, std::size_t size)) {
  const std::string root = std::string(TESTS_SOURCE_DIR) + "/fuzz/";
  std::vector<std::filesystem::path> inputs = InputsUnder(root + "regressions/" + target);
  const std::vector<std::filesystem::path> seeds = InputsUnder(root + "corpus/" + target);
  inputs.insert(inputs.end(), seeds.begin(), seeds.end());
  ASSERT_FALSE(seeds.empty());
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.string());
    const std::string bytes = test::ReadFileBytes(input.string());
    // A failed check aborts the test program with the input's name on stderr.
    std::fprintf(stderr, "replaying %s\n", input.filename().string().c_str());
    EXPECT_EQ(check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

TEST(IntelHexFuzzRegressions, EveryKeptInputPasses) {
  ReplayKeptInputs("intel_hex_fuzz", &test::CheckIntelHexInput);
}

TEST(SRecordFuzzRegressions, EveryKeptInputPasses) {
  ReplayKeptInputs("srecord_fuzz", &test::CheckSRecordInput);
}

TEST(ElfFuzzRegressions, EveryKeptInputPasses) {
  ReplayKeptInputs("elf_fuzz", &test::CheckElfInput);
}

// The command line's seeds: scanned and validated in both modes.
TEST(OptionsFuzzRegressions, EveryKeptInputPasses) {
  ReplayKeptInputs("options_fuzz", &test::CheckOptionsInput);
}

}  // namespace
}  // namespace rompush
