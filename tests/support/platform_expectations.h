// What the unit tests expect differently per platform: the device a port name
// opens and the texts of system error numbers.
#pragma once

#include <string>

#include "link/system_error_text.h"

namespace rompush::test {

// The device that the port name COM<n> opens.
inline std::string ComDevice(int n) {
#ifdef _WIN32
  return "\\\\.\\COM" + std::to_string(n);
#else
  return "/dev/ttyS" + std::to_string(n - 1);
#endif
}

// The system's text for error number 5 (EIO on Linux, ERROR_ACCESS_DENIED
// on Windows). The Windows text depends on the system's version and
// language, so it is taken from the system there.
inline std::string TextOfSystemError5() {
#ifdef _WIN32
  return SystemErrorText(5);
#else
  return "Input/output error";
#endif
}

// The error number a read gives once the device has gone (MeansDeviceGone).
#ifdef _WIN32
inline constexpr int kDeviceGoneError = 1167;  // ERROR_DEVICE_NOT_CONNECTED
#else
inline constexpr int kDeviceGoneError = 5;  // EIO
#endif

}  // namespace rompush::test
