// The serial ports of a Windows machine: the COM ports the system lists under
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, with the driver's device name.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/wide_text_windows.h"
#include "link/serial_port_list.h"

namespace rompush {
namespace {

// Sort key for the list: the number behind the COM prefix, so that ports order by value and not by
// text.
long ComNumber(const std::string& name) { return NumberAfterPrefix(name, "COM"); }

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(const SystemRoots&) {
  std::vector<SerialPortInfo> ports;
  HKEY key = nullptr;
  // When the key can't be opened the caller gets an empty list, the same answer as for a key
  // without values; the error code is not passed on.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t valueName[256];
    // Counted in characters, while dataBytes below counts bytes. RegEnumValueW overwrites both
    // with the lengths it found, so they are set afresh for each value.
    DWORD valueNameLength = 256;
    wchar_t data[256];
    DWORD dataBytes = sizeof data;
    DWORD type = 0;
    const LONG status = RegEnumValueW(key, index, valueName, &valueNameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &dataBytes);
    if (status == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (status != ERROR_SUCCESS || type != REG_SZ) {
      continue;
    }
    const std::size_t chars = dataBytes / sizeof(wchar_t);
    // Registry strings may be stored with or without their terminator, so one trailing null is
    // dropped if present. COM3 stored with it is 10 bytes: chars is 5 and value keeps 4.
    std::wstring value(data, chars > 0 && data[chars - 1] == L'\0' ? chars - 1 : chars);
    SerialPortInfo port;
    port.Name = Utf8FromWide(value);
    port.Device = "\\\\.\\" + port.Name;
    port.Driver = Utf8FromWide(std::wstring_view(valueName, valueNameLength));
    ports.push_back(std::move(port));
  }
  RegCloseKey(key);
  // Number first, name as the tie-break: COM9 comes before COM10, which plain text order would
  // reverse.
  std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    return ComNumber(a.Name) != ComNumber(b.Name) ? ComNumber(a.Name) < ComNumber(b.Name)
                                                  : a.Name < b.Name;
  });
  return ports;
}

}  // namespace rompush
