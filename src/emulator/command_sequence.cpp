#include "emulator/command_sequence.h"

#include "console/console.h"

namespace rompush {

// Placeholder until the command sequence lands.
LinkResult RunCommandSequence(const SGeneralParams& /*generalParams*/) {
  PrintBoxedLine("Error: command mode is not available yet !");
  PrintStarLine();
  return 0x602FFFFF;
}

}  // namespace rompush
