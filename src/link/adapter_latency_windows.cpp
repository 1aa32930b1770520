// The latency timer of an FTDI adapter from the registry (read only): the
// driver keeps each device's COM port name and timer in its
// "Device Parameters" key.
#include <windows.h>

#include <cwctype>
#include <vector>

#include "base/wide_text_windows.h"
#include "link/adapter_latency.h"

namespace rompush {
namespace {

// Holds one key open for reading for as long as the object lives. A failed open leaves the handle
// null, which IsOpen reports and the destructor skips, so callers test IsOpen instead of handling
// an error.
class RegistryKey {
 public:
  RegistryKey(HKEY parent, const wchar_t* path) {
    if (RegOpenKeyExW(parent, path, 0, KEY_READ, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  ~RegistryKey() {
    if (key_ != nullptr) {
      RegCloseKey(key_);
    }
  }
  // A copy would hold the same handle, and both destructors would close it.
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  bool IsOpen() const { return key_ != nullptr; }
  HKEY Get() const { return key_; }

  // The names of the subkeys.
  std::vector<std::wstring> Subkeys() const {
    std::vector<std::wstring> names;
    wchar_t name[256];
    // Any result but success ends the list, so the end of the subkeys and a failure both return
    // what was gathered so far.
    for (DWORD index = 0;; ++index) {
      // The call overwrites length with the length of the name it found, so the full capacity must
      // be set again before each call.
      DWORD length = sizeof name / sizeof name[0];
      if (RegEnumKeyExW(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        return names;
      }
      names.emplace_back(name, length);
    }
  }
  std::optional<std::wstring> Text(const wchar_t* value) const {
    wchar_t text[64] = {};
    DWORD type = 0;
    // The registry may hold a string without its terminator. With 2-byte wchar_t the call may fill
    // 126 of the 128 bytes, so the last element stays zero and ends the text. A longer value makes
    // the call fail and gives no text.
    DWORD size = sizeof text - sizeof text[0];  // room for the terminator
    if (RegQueryValueExW(key_, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
      return std::nullopt;
    }
    return std::wstring(text);
  }
  std::optional<DWORD> Number(const wchar_t* value) const {
    DWORD number = 0;
    DWORD type = 0;
    DWORD size = sizeof number;
    if (RegQueryValueExW(key_, value, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
      // The type is tested too, because another kind of value of up to four bytes would also fit
      // into number.
      return std::nullopt;
    }
    return number;
  }

 private:
  HKEY key_ = nullptr;
};

// Port names compared ignoring case, without copies (GCC 12 misreads the
// destruction of copied wide strings here as a free of an unallocated object).
bool SameName(const std::wstring& a, const std::wstring& b) {
  // Equal sizes let one index serve both strings below: "com3" matches "COM3", while "COM30"
  // already fails here.
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Searches two levels, devices and their instances, for the port's name. Keys that cannot be
// opened or carry another name are passed over, but the first instance with the name decides: if
// its timer is absent or above 255 the answer is empty and the search ends.
std::optional<int> AdapterLatencyTimerMs(const PortSpec& port, const LatencyTimerSource& source) {
  if (port.IsNetwork()) {
    return std::nullopt;
  }
  const std::wstring portName = WideFromUtf8(port.Text);
  const std::wstring devicesPath = WideFromUtf8(source.FtdiDevicesKey);
  const RegistryKey devices(HKEY_LOCAL_MACHINE, devicesPath.c_str());
  if (!devices.IsOpen()) {
    return std::nullopt;
  }
  for (const std::wstring& device : devices.Subkeys()) {
    const RegistryKey instances(devices.Get(), device.c_str());
    if (!instances.IsOpen()) {
      continue;
    }
    for (const std::wstring& instance : instances.Subkeys()) {
      const RegistryKey instanceKey(instances.Get(), instance.c_str());
      const RegistryKey parameters(instanceKey.Get(), L"Device Parameters");
      // Both opens are tested together, since parameters can only be open if instanceKey gave it a
      // parent.
      if (!instanceKey.IsOpen() || !parameters.IsOpen()) {
        continue;
      }
      const std::optional<std::wstring> name = parameters.Text(L"PortName");
      if (!name || !SameName(*name, portName)) {
        continue;
      }
      const std::optional<DWORD> timer = parameters.Number(L"LatencyTimer");
      // DWORD is unsigned, so only the upper bound needs a test; 0 is accepted.
      if (!timer || *timer > 255) {
        return std::nullopt;
      }
      return static_cast<int>(*timer);
    }
  }
  return std::nullopt;
}

// Builds advice for the user from the port's text alone; nothing is read from the registry or
// changed there.
std::string AdapterLatencyFix(const PortSpec& port) {
  return "Device Manager, Ports (COM & LPT), " + port.Text +
         ", Properties, Port Settings, Advanced, Latency Timer (msec): 1, then unplug the adapter "
         "and plug it in again";
}

}  // namespace rompush
