#include "emulator/open_failure.h"

#include <string>

#include "link/emulator_link.h"
#include "link/port_diagnosis.h"

namespace rompush {

void SayOpenFailure(Transcript& said, const EmulatorLink& link) {
  if (link.Port().IsNetwork()) {
    return;  // the network back end said why it could not connect
  }
  for (const std::string& line :
       ExplainOpenFailure(link.Port().Text, link.LastOpenDevice(), link.LastOpenError())) {
    said.Diagnostic(line);
  }
}

}  // namespace rompush
