#include "cli/option_scanner.h"

namespace rompush {

// Placeholder until the scanner lands: no options are recognised.
bool ScanOptions(int /*argc*/, const char* const* /*argv*/, SMainParams& /*mainParams*/,
                 SGeneralParams& /*generalParams*/) {
  return false;
}

}  // namespace rompush
