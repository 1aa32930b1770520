// Port names as users type them (COM1, PTS3, TTYUSB0, any case, or a device
// path such as /dev/serial/by-id/...) and the device nodes they stand for.
#pragma once

#include <string>
#include <string_view>

namespace rompush {

// A name that begins with '/' is a device path, taken exactly as it is.
// COM<n> is /dev/ttyS<n-1>, PTS<n> is /dev/pts/<n>, any other name is the node
// directly in /dev whose name equals it ignoring case. Empty when no node
// answers to the name.
std::string PortDevicePath(std::string_view portName);

// True when a serial port of that name is present: its node resolves
// (symlinks followed) to a character device that the system lists as a
// serial tty, or to a pseudo-terminal. Never opens the port: opening raises
// DTR, which resets the emulator's target.
bool ComportExists(std::string portName);

}  // namespace rompush
