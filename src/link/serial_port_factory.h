// The one place that picks a back end for a port: network ports (rfc2217://,
// tcp://) get the network back end, every other port the platform's serial
// back end.
#pragma once

#include <memory>

#include "link/port_spec.h"
#include "link/serial_port.h"

namespace rompush {

std::unique_ptr<SerialPort> CreateSerialPortFor(const PortSpec& port);

}  // namespace rompush
