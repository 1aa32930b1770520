/*
 * Turns SerialPortInfo records into text, either one full line for a port or a single sentence for
 * all of them. Both forms write "-" for a port without a name, so the device stays the second
 * item.
 */
#include "link/serial_port_list.h"

namespace rompush {
namespace {

// An empty value adds neither key nor separator, so a port without USB facts simply has a shorter
// line. Quotes hold a value with blanks together, as in product="FT232R USB UART".
void AddField(std::string& line, const char* key, const std::string& value, bool quoted) {
  if (value.empty()) {
    return;
  }
  line += "  ";
  line += key;
  line += '=';
  if (quoted) {
    line += '"' + value + '"';
  } else {
    line += value;
  }
}

}  // namespace

std::string FormatSerialPortLine(const SerialPortInfo& port) {
  std::string line = port.Name.empty() ? std::string("-") : port.Name;
  line += "  " + port.Device;
  AddField(line, "by-id", port.ById, false);
  AddField(line, "driver", port.Driver, false);
  AddField(line, "usb", port.UsbId, false);
  AddField(line, "manufacturer", port.Manufacturer, true);
  AddField(line, "product", port.Product, true);
  AddField(line, "serial", port.Serial, true);
  return line;
}

std::string SerialPortsInOneLine(const std::vector<SerialPortInfo>& ports) {
  if (ports.empty()) {
    return "no serial ports found";
  }
  std::string line = "serial ports here:";
  bool first = true;
  for (const SerialPortInfo& port : ports) {
    line += first ? " " : ", ";
    first = false;
    line += (port.Name.empty() ? std::string("-") : port.Name) + " (" + port.Device;
    if (!port.Product.empty()) {
      line += ", " + port.Product;
    }
    line += ")";
  }
  return line;
}

}  // namespace rompush
