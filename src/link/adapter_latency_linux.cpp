// The latency timer from sysfs: drivers that have one (ftdi_sio) show it as
// latency_timer of the usb-serial device, which is the tty's "device".
#include <climits>
#include <cstdlib>

#include "base/system_files.h"
#include "link/adapter_latency.h"

namespace rompush {
namespace {

// ttyUSB0 for /dev/ttyUSB0 and for a /dev/serial/by-id link to it; empty
// when the path leads nowhere.
std::string TtyName(const std::string& devicePath) {
  char resolved[PATH_MAX];
  if (devicePath.empty() || realpath(devicePath.c_str(), resolved) == nullptr) {
    return {};
  }
  const std::string path(resolved);
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

std::optional<int> AdapterLatencyTimerMs(const PortSpec& port, const LatencyTimerSource& source) {
  if (port.IsNetwork()) {
    return std::nullopt;
  }
  const std::string tty = TtyName(port.DevicePath);
  if (tty.empty()) {
    return std::nullopt;
  }
  const std::string text = FirstLineOf(source.Sys + "/class/tty/" + tty + "/device/latency_timer");
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > 255) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

std::string AdapterLatencyFix(const PortSpec& port) {
  std::string tty = TtyName(port.DevicePath);
  if (tty.empty()) {
    tty = port.DevicePath.substr(port.DevicePath.rfind('/') + 1);
  }
  return "echo 1 > /sys/bus/usb-serial/devices/" + tty +
         "/latency_timer as root, or for good the udev rule 60-rompush-latency.rules that "
         "rompush installs";
}

}  // namespace rompush
