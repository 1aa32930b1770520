// Port names as users type them (COM1, PTS3, TTYUSB0, any case) and the device
// nodes they stand for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rompush {

// The longest port name the settings record holds.
inline constexpr std::size_t kMaxPortNameLength = 7;

// COM<n> is /dev/ttyS<n-1>, PTS<n> is /dev/pts/<n>, any other name is the node
// directly in /dev whose name equals it ignoring case. Empty when no node
// answers to the name.
std::string PortDevicePath(std::string_view portName);

// True when a serial port of that name is present. Never opens the port:
// opening raises DTR, which resets the emulator's target. Names longer than
// 7 characters are never present.
bool ComportExists(std::string portName);

}  // namespace rompush
