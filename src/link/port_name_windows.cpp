// Port names on Windows: COM<n> for any n, as the system lists them.
#include <windows.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "base/wide_text_windows.h"
#include "link/port_name.h"

namespace rompush {
namespace {

// The number after "COM" (any case), or -1 when the rest is not a plain
// decimal number.
long ComNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "COM";
  if (name.size() <= kPrefix.size() ||
      !EqualsIgnoringAsciiCase(name.substr(0, kPrefix.size()), kPrefix)) {
    return -1;
  }
  long value = 0;
  for (char c : name.substr(kPrefix.size())) {
    if (c < '0' || c > '9' || value > 100000000) {
      return -1;
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

// Every serial port the drivers announce lists its name as a value of this
// key (the value's name is the driver's device, its data the COM name).
bool SerialCommListsPort(const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS) {
    return false;
  }
  bool found = false;
  for (DWORD index = 0; !found; ++index) {
    wchar_t valueName[256];
    DWORD valueNameLength = sizeof valueName / sizeof valueName[0];
    wchar_t data[64] = {};
    DWORD dataBytes = sizeof data - sizeof data[0];  // room for a terminator
    DWORD type = 0;
    const LSTATUS status = RegEnumValueW(key, index, valueName, &valueNameLength, nullptr, &type,
                                         reinterpret_cast<BYTE*>(data), &dataBytes);
    if (status == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (status != ERROR_SUCCESS || type != REG_SZ) {
      continue;  // a value too long for a port name is none
    }
    found = _wcsicmp(data, name.c_str()) == 0;
  }
  RegCloseKey(key);
  return found;
}

// A DOS device of that name exists (what CreateFileW("\\.\COMn") would open).
bool DosDeviceExists(const std::wstring& name) {
  std::vector<wchar_t> target(1024);
  return QueryDosDeviceW(name.c_str(), target.data(), static_cast<DWORD>(target.size())) != 0 ||
         GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

}  // namespace

std::string PortDevicePath(std::string_view portName) {
  const long n = ComNumber(portName);
  if (n < 1) {
    return {};
  }
  // The device namespace prefix opens COM10 and above too.
  return "\\\\.\\COM" + std::to_string(n);
}

bool ComportExists(std::string portName) {
  if (portName.empty() || ComNumber(portName) < 1) {
    return false;
  }
  const std::wstring name = WideFromUtf8("COM" + std::to_string(ComNumber(portName)));
  return SerialCommListsPort(name) || DosDeviceExists(name);
}

}  // namespace rompush
