#include "emulator/link_settings.h"

namespace rompush {

LinkSettings MakeLinkSettings(const LineSetup& line) {
  LinkSettings settings;  // reserved values as the link defines them
  SetLinkPortName(settings, line.PortName);
  settings.BaudRate = line.BaudRate;
  settings.DataBits = 8;
  settings.StopBitsCode = line.StopBitsCode;
  settings.ParityCode = 0;
  settings.ConfirmationTimeout = line.ConfirmationTimeout;
  return settings;
}

}  // namespace rompush
