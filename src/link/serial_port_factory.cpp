/*
 * Chooses by the port's kind alone: an empty DevicePath still gets the platform's back end.
 */
#include "link/serial_port_factory.h"

#include "link/network_serial_port.h"

namespace rompush {

std::unique_ptr<SerialPort> CreateSerialPortFor(const PortSpec& port) {
  return port.IsNetwork() ? CreateNetworkSerialPort() : CreatePlatformSerialPort();
}

}  // namespace rompush
