#include "app/list_ports_mode.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "link/serial_port_list.h"

namespace rompush {

int RunListPorts() {
  const std::vector<SerialPortInfo> ports = ListSerialPorts();
  if (ports.empty()) {
    PrintReportText("no serial ports found\n");
  }
  for (const SerialPortInfo& port : ports) {
    PrintReportText(FormatSerialPortLine(port) + "\n");
  }
  return 0;
}

}  // namespace rompush
