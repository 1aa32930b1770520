// Why a port could not be used, on Windows: the device tried, the system's
// reason, and for a port in use that another program holds it.
#include <windows.h>

#include "link/port_diagnosis.h"
#include "link/port_name.h"
#include "link/system_error_text.h"

namespace rompush {

std::vector<std::string> ExplainOpenFailure(const std::string& portName, const std::string& device,
                                            int error, const SystemRoots& roots) {
  std::vector<std::string> lines;
  if (device.empty()) {
    return ExplainMissingPort(portName, roots);
  }
  std::string reason = SystemErrorText(static_cast<std::uint32_t>(error));
  if (reason.empty()) {
    reason = "system error " + std::to_string(error);
  }
  lines.push_back("cannot open " + device + ": " + reason);
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
    lines.push_back(portName +
                    " is probably in use by another program (a terminal, an IDE's "
                    "serial monitor); close it and try again");
  }
  return lines;
}

// Whether a port is in use shows only when it is opened; nothing is known
// beforehand.
std::string WhyPortCannotBeOpened(const std::string&, const SystemRoots&) { return {}; }

std::vector<std::string> ExplainMissingPort(const std::string& portName,
                                            const SystemRoots& roots) {
  std::vector<std::string> lines;
  if (portName.empty()) {
    lines.push_back("no port given: name one with -C, e.g. -C:COM3");
  } else {
    const std::string device = PortDevicePath(portName);
    lines.push_back("no serial port " + portName +
                    (device.empty() ? std::string() : " (" + device + ")") + " on this machine");
  }
  lines.push_back(SerialPortsInOneLine(ListSerialPorts(roots)));
  return lines;
}

std::string FlockHolder(const std::string&, const SystemRoots&) { return {}; }

std::vector<std::string> OtherProcessesWithDeviceOpen(const std::string&, const SystemRoots&) {
  return {};
}

}  // namespace rompush
