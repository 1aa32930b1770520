#include "link/serial_port_factory.h"

#include "link/network_address.h"
#include "link/network_serial_port.h"
#include "link/port_name.h"

namespace rompush {

std::unique_ptr<SerialPort> CreateSerialPortFor(const std::string& portName) {
  return IsNetworkPortName(portName) ? CreateNetworkSerialPort() : CreatePlatformSerialPort();
}

std::string SerialDeviceFor(const std::string& portName) {
  return IsNetworkPortName(portName) ? portName : PortDevicePath(portName);
}

}  // namespace rompush
