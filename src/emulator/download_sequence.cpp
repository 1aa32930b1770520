#include "emulator/download_sequence.h"

#include "console/console.h"
#include "link/link_result.h"

namespace rompush {

// Placeholder until the download sequence lands.
LinkResult RunDownloadSequence(const SGeneralParams& /*generalParams*/, const TByteDynArray& /*image*/) {
  PrintBoxedLine("Error: the download to the emulator is not available yet !");
  PrintStarLine();
  return 0x602FFFFF;
}

}  // namespace rompush
