// Port names on Windows: COM<n> for any n, as the system lists them.
#include <windows.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "base/wide_text_windows.h"
#include "link/port_name.h"
#include "link/serial_port_list.h"

namespace rompush {
namespace {

long ComNumber(std::string_view name) { return NumberAfterPrefix(name, "COM"); }

// Every serial port the drivers announce is in the system's list of COM
// ports (read in one place: the port list).
bool SerialCommListsPort(const std::string& name) {
  for (const SerialPortInfo& port : ListSerialPorts()) {
    if (EqualsIgnoringAsciiCase(port.Name, name)) {
      return true;
    }
  }
  return false;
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
  const std::string name = "COM" + std::to_string(ComNumber(portName));
  return SerialCommListsPort(name) || DosDeviceExists(WideFromUtf8(name));
}

}  // namespace rompush
