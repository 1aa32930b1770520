// Fuzzes the command-line path: the input, split at NUL bytes, is the
// argument list; it is scanned, then validated for both modes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/mode_choice.h"
#include "cli/numeric_conversion.h"
#include "cli/option_scanner.h"
#include "cli/params.h"
#include "cli/settings_validation.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Validation prints its reports and the help text; nobody reads them here.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    return 0;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = {"rompush"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(current);

  std::vector<const char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
    (void)rompush::ConvertToInt32(arg);
  }

  rompush::MainParams mainParams;
  rompush::GeneralParams generalParams;
  rompush::LongOptions longOptions;
  rompush::ScanOptions(static_cast<int>(argv.size()), argv.data(), mainParams, generalParams,
                       longOptions);
  (void)rompush::SelectMode(generalParams);

  rompush::MainParams commandMain = mainParams;
  rompush::GeneralParams commandGeneral = generalParams;
  const int commandErrors = rompush::ValidateCommandSettings(commandGeneral, commandMain);
  const int downloadErrors = rompush::ValidateDownloadSettings(generalParams, mainParams);
  if (commandErrors < 0 || downloadErrors < 0) {
    __builtin_trap();
  }
  return 0;
}
