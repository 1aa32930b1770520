// The serial ports of the machine as a user would pick one: the name to give
// with -C, the device, and what the system knows of the adapter behind it.
#pragma once

#include <string>
#include <vector>

namespace rompush {

// Where the system's tables are; tests point these at a tree of their own.
struct SystemRoots {
  std::string Sys = "/sys";
  std::string Dev = "/dev";
  std::string Proc = "/proc";
};

struct SerialPortInfo {
  std::string Name;    // for -C (COM1, TTYUSB0)
  std::string Device;  // /dev/ttyUSB0
  std::string ById;    // /dev/serial/by-id/... when the system made one
  std::string Driver;  // ftdi_sio, cdc_acm, serial, ...
  // USB adapters only: "0403:6001" and the strings the adapter gives.
  std::string UsbId;
  std::string Manufacturer;
  std::string Product;
  std::string Serial;
};

// Every serial port with a device behind it and a node in the device folder,
// phantom ports of the PC UART driver left out; sorted by device name.
std::vector<SerialPortInfo> ListSerialPorts(const SystemRoots& roots = {});

// One line of --list-ports, e.g.
// TTYUSB0  /dev/ttyUSB0  by-id=/dev/serial/by-id/usb-FTDI_...  driver=ftdi_sio  usb=0403:6001
//   manufacturer="FTDI"  product="FT232R USB UART"  serial="A1B2C3"
// (one line; fields the system does not know are left out).
std::string FormatSerialPortLine(const SerialPortInfo& port);

// All ports in one line for a diagnostic: "serial ports here: TTYUSB0
// (/dev/ttyUSB0, FT232R USB UART), COM1 (/dev/ttyS0)" or "no serial ports found".
std::string SerialPortsInOneLine(const std::vector<SerialPortInfo>& ports);

}  // namespace rompush
