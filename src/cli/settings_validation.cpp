#include "cli/settings_validation.h"

#include "console/console.h"

namespace rompush {

// Placeholder until validation lands: every run fails with one error.
int ValidateCommandSettings(SGeneralParams& /*generalParams*/, SMainParams& /*mainParams*/) {
  PrintBoxedLine("Error: settings validation is not available yet !");
  return 1;
}

int ValidateDownloadSettings(SGeneralParams& generalParams, SMainParams& mainParams) {
  return ValidateCommandSettings(generalParams, mainParams);
}

}  // namespace rompush
