#include "app/list_ports_mode.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "link/port_diagnosis.h"
#include "link/serial_port_list.h"

namespace rompush {

int RunListPorts() {
  const std::vector<SerialPortInfo> ports = ListSerialPorts();
  if (ports.empty()) {
    PrintReportText("no serial ports found\n");
  }
  for (const SerialPortInfo& port : ports) {
    // A port this user cannot open is listed all the same, marked with why.
    const std::string why = WhyPortCannotBeOpened(port.Device);
    PrintReportText(FormatSerialPortLine(port) + (why.empty() ? "" : "  cannot open: " + why) +
                    "\n");
  }
  // Pseudo-terminals come and go with the program that made them; they are
  // not serial ports of the machine, but rompush can use them.
  PrintDiagnostic(
      "pseudo-terminals are not listed: name one as -C:PTS<n> for /dev/pts/<n>; a simulator "
      "(vrxsim, socat) prints the one it made");
  return 0;
}

}  // namespace rompush
