// The latency timer of a USB-serial adapter: how long the adapter holds the
// bytes it received before it passes a short packet on. Every confirmation
// of the emulator is one byte, so each waits up to that long: an FTDI
// adapter's 16 ms makes a block transfer of 64 KiB take 8 s longer. The
// serial back end asks for low latency when it opens a port; whether the
// adapter took it is read here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link/port_spec.h"

namespace rompush {

// Where the system keeps the timer; tests point these at their own.
struct LatencyTimerSource {
  std::string Sys = "/sys";  // Linux: latency_timer of the usb-serial device
  // Windows: below HKEY_LOCAL_MACHINE, the FTDI driver's devices; each has a
  // "Device Parameters" key with PortName (COM5) and LatencyTimer (ms).
  std::string FtdiDevicesKey = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
};

// The timer in milliseconds of the adapter behind a local port; nothing for
// a network port, a port whose driver has no timer, or one that cannot be read.
std::optional<int> AdapterLatencyTimerMs(const PortSpec& port, const LatencyTimerSource& source = {});

// How to set the port's timer to 1 ms on this platform (a few words).
std::string AdapterLatencyFix(const PortSpec& port);

// The diagnostic for a timer above 1 ms: what it costs a transfer with that
// many confirmations, and the fix. Empty for 1 ms and below.
std::string AdapterLatencyNote(const PortSpec& port, int timerMs, std::int64_t confirmations);

}  // namespace rompush
