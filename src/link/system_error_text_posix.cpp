#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "link/system_error_text.h"

namespace rompush {
namespace {

// strerror_r comes in two flavours; both are handled here.
[[maybe_unused]] const char* Result(int status, const char* buffer) {
  return status == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* Result(const char* text, const char*) { return text; }

// True when the C library knows the error number (it has a text of its own
// and not its "Unknown error N" stand-in).
bool IsKnownError(int error) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  return strerrorname_np(error) != nullptr;
#else
  (void)error;
  return true;
#endif
}

}  // namespace

std::string SystemErrorText(std::uint32_t errorNumber) {
  if (errorNumber == 0 || errorNumber > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int error = static_cast<int>(errorNumber);
  if (!IsKnownError(error)) {
    return {};
  }
  char buffer[256] = {};
  const char* text = Result(strerror_r(error, buffer, sizeof buffer), buffer);
  if (text == nullptr) {
    return {};
  }
  std::string result(text);
  if (result.rfind("Unknown error", 0) == 0) {
    return {};  // a C library without a list of known numbers
  }
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) {
    result.pop_back();
  }
  return result;
}

bool MeansDeviceGone(std::uint32_t errorNumber) {
  // ftdi_sio and the other USB serial drivers fail reads and writes with EIO
  // after an unplug (as a pseudo-terminal does after its master closed);
  // opening a node that is going away gives ENXIO or ENODEV.
  return errorNumber == EIO || errorNumber == ENXIO || errorNumber == ENODEV;
}

}  // namespace rompush
