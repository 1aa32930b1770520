#include "emulator/link_settings.h"

namespace rompush {

SLinkSettings MakeLinkSettings(const SGeneralParams& generalParams) {
  SLinkSettings settings;  // reserved values as the link defines them
  SetLinkPortName(settings, generalParams.PortName);
  settings.BaudRate = generalParams.BaudRate;
  settings.DataBits = 8;
  settings.StopBitsCode = generalParams.StopBitsCode;
  settings.ParityCode = 0;
  settings.ConfirmationTimeout = generalParams.ConfirmationTimeout;
  return settings;
}

}  // namespace rompush
