#include "emulator/open_failure.h"

#include <string>

#include "console/console.h"
#include "link/emulator_link.h"
#include "link/network_address.h"
#include "link/port_diagnosis.h"

namespace rompush {

void PrintOpenFailure(const EmulatorLink& link) {
  if (IsNetworkPortName(link.PortName())) {
    return;  // the network back end said why it could not connect
  }
  for (const std::string& line :
       ExplainOpenFailure(link.PortName(), link.LastOpenDevice(), link.LastOpenError())) {
    PrintDiagnostic(line);
  }
}

}  // namespace rompush
