// The one place that turns a port name into a back end: network port names
// (rfc2217://, tcp://) get the network back end, every other name the
// platform's serial back end.
#pragma once

#include <memory>
#include <string>

#include "link/serial_port.h"

namespace rompush {

std::unique_ptr<SerialPort> CreateSerialPortFor(const std::string& portName);
// What the back end of that name opens: the name itself for a network port,
// the device node of a local one (empty when none answers to the name).
std::string SerialDeviceFor(const std::string& portName);

}  // namespace rompush
