// The FTDI latency timer read from registry keys the test writes (under Wine
// in CI), laid out as the FTDI driver lays out its devices.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "link/adapter_latency.h"

namespace rompush {
namespace {

// Builds a device tree under a key named after the process id, so test processes running at the
// same time don't share it, and points the lookup there instead of at the driver's own key.
class FtdiRegistryTest : public ::testing::Test {
 protected:
  FtdiRegistryTest()
      : root_(L"Software\\rompush-test-" + std::to_wstring(GetCurrentProcessId())),
        devices_(root_ + L"\\FTDIBUS") {}
  // Removes the whole tree, so one test's devices don't show up in the next.
  ~FtdiRegistryTest() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, root_.c_str()); }

  // One device's "Device Parameters": its PortName and, unless negative, LatencyTimer.
  void AddDevice(const std::wstring& device, const std::wstring& portName, long timer) {
    const std::wstring path = devices_ + L"\\" + device + L"\\0000\\Device Parameters";
    HKEY key = nullptr;
    // Creates the missing parent keys as well. Writing below HKEY_LOCAL_MACHINE normally needs
    // administrator rights; without them the ASSERT ends this method before the key is used.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The size of a REG_SZ value is in bytes and includes the terminating null: COM7 takes (4 + 1)
    // * 2 = 10.
    RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(portName.c_str()),
                   static_cast<DWORD>((portName.size() + 1) * sizeof(wchar_t)));
    if (timer >= 0) {
      const DWORD value = static_cast<DWORD>(timer);
      RegSetValueExW(key, L"LatencyTimer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                     sizeof value);
    }
    RegCloseKey(key);
  }
  std::optional<int> TimerOf(const std::string& portName) const {
    PortSpec port;
    port.Kind = PortKind::ComNumber;
    port.Text = portName;
    LatencyTimerSource source;
    source.FtdiDevicesKey.clear();
    for (const wchar_t c : devices_) {
      // Narrowing one character at a time works because the path built above is plain ASCII.
      source.FtdiDevicesKey += static_cast<char>(c);
    }
    return AdapterLatencyTimerMs(port, source);
  }

  // Must stay declared before devices_, whose initializer reads it.
  const std::wstring root_;
  const std::wstring devices_;
};

TEST_F(FtdiRegistryTest, ReadsTheTimerOfTheDeviceThatHasThePort) {
  AddDevice(L"VID_0403+PID_6001+A1B2C3D4A", L"COM7", 16);
  AddDevice(L"VID_0403+PID_6015+DN0ABCDEA", L"COM9", 1);
  AddDevice(L"VID_0403+PID_6001+NOTIMERA", L"COM11", -1);
  EXPECT_EQ(TimerOf("COM7"), 16);
  EXPECT_EQ(TimerOf("COM9"), 1);
  EXPECT_EQ(TimerOf("COM11"), std::nullopt);  // no LatencyTimer value
  EXPECT_EQ(TimerOf("COM3"), std::nullopt);   // not an FTDI port
}

TEST_F(FtdiRegistryTest, NothingWithoutTheDriversKey) { EXPECT_EQ(TimerOf("COM7"), std::nullopt); }

TEST(AdapterLatencyNoteWindows, NamesTheDeviceManagerSetting) {
  PortSpec port;
  port.Kind = PortKind::ComNumber;
  port.Text = "COM7";
  // 100 confirmations held for 16 ms each make 1600 ms, shown as 1.6 s.
  const std::string note = AdapterLatencyNote(port, 16, 100);
  EXPECT_NE(note.find("up to 1.6 s for the 100 confirmations"), std::string::npos) << note;
  EXPECT_NE(note.find("Device Manager, Ports (COM & LPT), COM7"), std::string::npos) << note;
}

}  // namespace
}  // namespace rompush
