#include <windows.h>

#include <string>

#include "base/wide_text_windows.h"
#include "link/system_error_text.h"

namespace rompush {

std::string SystemErrorText(std::uint32_t errorNumber) {
  if (errorNumber == 0) {
    return {};
  }
  // Language 0: the user's language first, then the system's, then English.
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(errorNumber), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    return {};
  }
  std::string result = Utf8FromWide(std::wstring_view(text, length));
  LocalFree(text);
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
    result.pop_back();
  }
  return result;
}

bool MeansDeviceGone(std::uint32_t errorNumber) {
  // What the USB serial drivers give after a surprise removal.
  return errorNumber == ERROR_DEVICE_NOT_CONNECTED || errorNumber == ERROR_GEN_FAILURE;
}

}  // namespace rompush
