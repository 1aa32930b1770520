// --list-ports: every serial port rompush can use, one a line, no banner.
#pragma once

namespace rompush {

// Always 0: an empty list is an answer too ("no serial ports found").
int RunListPorts();

}  // namespace rompush
