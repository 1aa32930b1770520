#include "link/port_spec.h"

#include "base/text.h"
#include "link/port_name.h"

namespace rompush {

bool ParsePortSpec(std::string_view typed, PortSpec& spec, std::string& error) {
  spec = PortSpec{};
  spec.Text = TrimControlAndBlanks(typed);
  if (IsNetworkPortName(spec.Text)) {
    const bool parsed = ParseNetworkAddress(spec.Text, spec.Address, error);
    spec.Kind = PortKind::Network;
    return parsed;
  }
  if (spec.Text.empty() || spec.Text.front() != '/') {
    spec.Text = ToUpperAscii(spec.Text);
  }
  spec.Kind = NumberAfterPrefix(spec.Text, "COM") >= 1 ? PortKind::ComNumber : PortKind::LocalDevice;
  spec.DevicePath = PortDevicePath(spec.Text);
  return true;
}

const std::string& OpenedName(const PortSpec& port) {
  return port.IsNetwork() ? port.Text : port.DevicePath;
}

}  // namespace rompush
