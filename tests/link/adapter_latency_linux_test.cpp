// The adapter's latency timer read from a sysfs tree the test builds, and the
// diagnostic it leads to.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "link/adapter_latency.h"
#include "support/process.h"

namespace rompush {
namespace {

namespace fs = std::filesystem;

class AdapterLatencyTest : public ::testing::Test {
 protected:
  AdapterLatencyTest() { fs::create_directories(dir_.File("dev/serial/by-id")); }

  // A tty node in dev/ and its sysfs entry; the usb-serial device gets a
  // latency_timer holding timerText unless that is null.
  void AddTty(const std::string& node, const char* timerText) {
    test::WriteFileBytes(dir_.File("dev/" + node), "");
    const fs::path device = dir_.File("sys/devices/usb1/1-1/1-1:1.0/" + node);
    fs::create_directories(device);
    if (timerText != nullptr) {
      test::WriteFileBytes((device / "latency_timer").string(), timerText);
    }
    fs::create_directories(dir_.File("sys/class/tty/" + node));
    fs::create_symlink(device, dir_.File("sys/class/tty/" + node + "/device"));
  }
  std::optional<int> TimerOf(const std::string& devicePath) const {
    PortSpec port;
    port.Text = "TTYUSB0";
    port.DevicePath = devicePath;
    return AdapterLatencyTimerMs(port, {dir_.File("sys")});
  }

  test::TempDir dir_;
};

TEST_F(AdapterLatencyTest, ReadsTheTimerOfTheDeviceBehindThePath) {
  AddTty("ttyUSB0", "16\n");
  AddTty("ttyUSB1", "1\n");
  EXPECT_EQ(TimerOf(dir_.File("dev/ttyUSB0")), 16);
  EXPECT_EQ(TimerOf(dir_.File("dev/ttyUSB1")), 1);
  // A by-id link is followed to the node it names.
  fs::create_symlink(dir_.File("dev/ttyUSB0"), dir_.File("dev/serial/by-id/usb-FTDI_A1-if00-port0"));
  EXPECT_EQ(TimerOf(dir_.File("dev/serial/by-id/usb-FTDI_A1-if00-port0")), 16);
}

TEST_F(AdapterLatencyTest, NothingWhereThereIsNoTimerToRead) {
  AddTty("ttyACM0", nullptr);  // cdc_acm has none
  AddTty("ttyUSB2", "fast\n");
  AddTty("ttyUSB3", "");
  EXPECT_EQ(TimerOf(dir_.File("dev/ttyACM0")), std::nullopt);
  EXPECT_EQ(TimerOf(dir_.File("dev/ttyUSB2")), std::nullopt);
  EXPECT_EQ(TimerOf(dir_.File("dev/ttyUSB3")), std::nullopt);
  EXPECT_EQ(TimerOf(dir_.File("dev/ttyUSB9")), std::nullopt);  // no such node
  EXPECT_EQ(TimerOf(""), std::nullopt);

  PortSpec network;
  ASSERT_TRUE([&] {
    std::string error;
    return ParsePortSpec("rfc2217://127.0.0.1:3001", network, error);
  }());
  EXPECT_EQ(AdapterLatencyTimerMs(network, {dir_.File("sys")}), std::nullopt);
}

TEST(AdapterLatencyNote, SaysTheCostForThisTransferAndTheFix) {
  PortSpec port;
  port.Text = "TTYUSB0";
  port.DevicePath = "/dev/ttyUSB0";
  EXPECT_EQ(AdapterLatencyNote(port, 1, 512), "");
  EXPECT_EQ(AdapterLatencyNote(port, 0, 512), "");
  EXPECT_EQ(AdapterLatencyNote(port, 16, 512),
            "the adapter of TTYUSB0 holds each confirmation up to 16 ms (its latency timer): up "
            "to 8.2 s for the 512 confirmations of this transfer; set it to 1 ms: echo 1 > "
            "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer as root, or for good the udev "
            "rule 60-rompush-latency.rules that rompush installs");
}

}  // namespace
}  // namespace rompush
