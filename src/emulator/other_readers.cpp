#include "emulator/other_readers.h"

#include <string>
#include <vector>

#include "link/emulator_link.h"
#include "link/port_diagnosis.h"

namespace rompush {

void SayOtherReaders(Transcript& said, const EmulatorLink& link, LinkOutcome failed) {
  const bool answerWrong = failed == COMPORT_ACK_TIMEOUT || failed == COMPORT_NACK ||
                           failed == COMPORT_OTHER_CHAR || failed == COMPORT_QUERY_FAILED;
  if (!answerWrong || link.Port().IsNetwork() || link.LastOpenDevice().empty()) {
    return;
  }
  const std::vector<std::string> others = OtherProcessesWithDeviceOpen(link.LastOpenDevice());
  if (others.empty()) {
    return;
  }
  std::string list;
  for (const std::string& other : others) {
    list += (list.empty() ? "" : ", ") + other;
  }
  said.Diagnostic(link.LastOpenDevice() + " is open in another program as well: " + list +
                  "; what it reads of the emulator's answers never reaches rompush (a terminal "
                  "program that does not lock the port does that): close it and run again");
}

}  // namespace rompush
