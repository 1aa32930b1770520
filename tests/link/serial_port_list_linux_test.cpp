// --list-ports from a sysfs and /dev tree built by the test: what the code
// reads of each port, which ports it leaves out, and the printed lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "link/serial_port_list.h"
#include "support/process.h"

namespace rompush {
namespace {

namespace fs = std::filesystem;

// Builds a small copy of the system's directories below a temporary directory: tty entries in
// sys/class/tty, their devices in sys/devices, and nodes in dev. Roots() hands these paths to the
// code under test in place of the machine's own. Nothing is put below proc.
class FakeSystem {
 public:
  // Both directories exist even when a test adds no port, so an empty list comes from empty
  // directories and not from absent ones.
  FakeSystem() {
    fs::create_directories(Sys("class/tty"));
    fs::create_directories(Dev("serial/by-id"));
  }
  SystemRoots Roots() const { return {dir_.File("sys"), dir_.File("dev"), dir_.File("proc")}; }

  // A tty whose device lives at devicePath (below sys/devices), bound to driver.
  void AddTty(const std::string& node, const std::string& devicePath, const std::string& driver,
              bool withDevNode = true) {
    const fs::path device = Sys("devices/" + devicePath);
    fs::create_directories(device);
    fs::create_directories(Sys("bus/drivers/" + driver));
    // The last component of the link's target is the driver's name, which the expected lines show
    // as driver=.
    fs::create_symlink(Sys("bus/drivers/" + driver), device / "driver");
    fs::create_directories(Sys("class/tty/" + node));
    fs::create_symlink(device, Sys("class/tty/" + node + "/device"));
    // Without the node the port is known to sysfs but has nothing in dev that could be opened. An
    // empty plain file stands for the node otherwise.
    if (withDevNode) {
      test::WriteFileBytes(Dev(node), "");
    }
  }
  void AddVirtualTty(const std::string& node) {
    fs::create_directories(Sys("class/tty/" + node));
    test::WriteFileBytes(Dev(node), "");
  }
  void SetUartType(const std::string& node, int type) {
    test::WriteFileBytes(Sys("class/tty/" + node + "/type"), std::to_string(type) + "\n");
  }
  // The facts belong to the USB device, a directory above the tty's own. The test calls this after
  // AddTty, which makes that directory along with the deeper one.
  void AddUsbFacts(const std::string& usbDevicePath, const std::string& vendor,
                   const std::string& product, const std::string& manufacturer,
                   const std::string& productName, const std::string& serial) {
    const std::string base = Sys("devices/" + usbDevicePath) + "/";
    test::WriteFileBytes(base + "idVendor", vendor + "\n");
    test::WriteFileBytes(base + "idProduct", product + "\n");
    test::WriteFileBytes(base + "manufacturer", manufacturer + "\n");
    test::WriteFileBytes(base + "product", productName + "\n");
    // An empty serial leaves the file out altogether, and the expected line then has no serial=
    // field.
    if (!serial.empty()) {
      test::WriteFileBytes(base + "serial", serial + "\n");
    }
  }
  void AddById(const std::string& link, const std::string& node) {
    // The target is relative to the link's own directory: from dev/serial/by-id, ../../ttyUSB0
    // leads to dev/ttyUSB0.
    fs::create_symlink("../../" + node, Dev("serial/by-id/" + link));
  }

  std::string Sys(const std::string& rest) const { return dir_.File("sys/" + rest); }
  std::string Dev(const std::string& rest) const { return dir_.File("dev/" + rest); }

 private:
  test::TempDir dir_;
};

std::vector<std::string> Lines(const std::vector<SerialPortInfo>& ports) {
  std::vector<std::string> lines;
  for (const SerialPortInfo& port : ports) {
    lines.push_back(FormatSerialPortLine(port));
  }
  return lines;
}

// Three kinds of entry must be missing from the result: a UART of type 0 (ttyS1), a port without a
// node (ttyAMA0) and ttys without a device (tty1, ptmx). The expected order also differs from the
// order in which the ports are added.
TEST(SerialPortList, EveryUsablePortWithWhatTheSystemKnowsOfIt) {
  FakeSystem sys;
  const std::string usb = "pci0000:00/0000:00:14.0/usb1/1-2";
  // The tty's device lies two levels below the directory with the USB facts, whereas the one of
  // ttyACM0 below lies one level under it, so both depths are covered.
  sys.AddTty("ttyUSB0", usb + "/1-2:1.0/ttyUSB0", "ftdi_sio");
  sys.AddUsbFacts(usb, "0403", "6001", "FTDI", "FT232R USB UART", "A10KX3Q7");
  sys.AddById("usb-FTDI_FT232R_USB_UART_A10KX3Q7-if00-port0", "ttyUSB0");
  const std::string acm = "pci0000:00/0000:00:14.0/usb1/1-3";
  sys.AddTty("ttyACM0", acm + "/1-3:1.0", "cdc_acm");
  sys.AddUsbFacts(acm, "2e8a", "000a", "Raspberry Pi", "Pico", "");
  sys.AddTty("ttyS0", "pnp0/00:01", "serial");
  sys.SetUartType("ttyS0", 4);
  sys.AddTty("ttyS1", "platform/serial8250/tty/ttyS1", "serial8250");
  sys.SetUartType("ttyS1", 0);  // a phantom: no UART behind it
  // No type file is written here, and the port is still expected. Its number plus one gives the
  // name: ttyS10 is COM11, as ttyS0 is COM1.
  sys.AddTty("ttyS10", "pnp0/00:02", "serial");
  sys.AddTty("ttyAMA0", "platform/fe201000.serial", "uart-pl011", /*withDevNode=*/false);
  // A second interface of the same USB device: it shows the same facts as ttyUSB0 but no by-id=,
  // as no link leads to it.
  sys.AddTty("ttyUSB12", usb + "/1-2:1.1/ttyUSB12", "ftdi_sio");
  sys.AddVirtualTty("tty1");  // consoles have no device
  sys.AddVirtualTty("ptmx");

  EXPECT_EQ(Lines(ListSerialPorts(sys.Roots())),
            (std::vector<std::string>{
                "TTYACM0  " + sys.Dev("ttyACM0") +
                    "  driver=cdc_acm  usb=2e8a:000a  manufacturer=\"Raspberry Pi\"  "
                    "product=\"Pico\"",
                "COM1  " + sys.Dev("ttyS0") + "  driver=serial",
                "COM11  " + sys.Dev("ttyS10") + "  driver=serial",
                "TTYUSB0  " + sys.Dev("ttyUSB0") + "  by-id=" +
                    sys.Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A10KX3Q7-if00-port0") +
                    "  driver=ftdi_sio  usb=0403:6001  manufacturer=\"FTDI\"  "
                    "product=\"FT232R USB UART\"  serial=\"A10KX3Q7\"",
                "TTYUSB12  " + sys.Dev("ttyUSB12") +
                    "  driver=ftdi_sio  usb=0403:6001  manufacturer=\"FTDI\"  "
                    "product=\"FT232R USB UART\"  serial=\"A10KX3Q7\"",
            }));
  // The short form adds the product name where there is one, so the two serial ports show their
  // path alone.
  EXPECT_EQ(SerialPortsInOneLine(ListSerialPorts(sys.Roots())),
            "serial ports here: TTYACM0 (" + sys.Dev("ttyACM0") + ", Pico), COM1 (" +
                sys.Dev("ttyS0") + "), COM11 (" + sys.Dev("ttyS10") + "), TTYUSB0 (" +
                sys.Dev("ttyUSB0") + ", FT232R USB UART), TTYUSB12 (" + sys.Dev("ttyUSB12") +
                ", FT232R USB UART)");
}

TEST(SerialPortList, NoPortsAtAll) {
  FakeSystem sys;
  sys.AddVirtualTty("tty0");
  EXPECT_TRUE(ListSerialPorts(sys.Roots()).empty());
  EXPECT_EQ(SerialPortsInOneLine({}), "no serial ports found");
  // Roots that do not exist give an empty list, not an error.
  EXPECT_TRUE(ListSerialPorts({"/nonexistent-sys", "/nonexistent-dev", "/proc"}).empty());
}

// The program itself: one line a port or the sentence, no banner, exit 0.
TEST(SerialPortList, ListPortsOptionPrintsNoBanner) {
  const test::ProcessResult run = test::RunRompush({"--list-ports", "-C:COM1", "fw.hex"});
  ASSERT_TRUE(run.Exited);
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Stdout.find("ROMPUSH"), std::string::npos) << run.Stdout;
  ASSERT_FALSE(run.Stdout.empty());
  EXPECT_EQ(run.Stdout.back(), '\n');
  // The machine running the test may or may not have ports, so the output is compared with the
  // library's own answer instead of a fixed text.
  EXPECT_EQ(run.Stdout == "no serial ports found\n",
            ListSerialPorts().empty());  // the same machine, the same answer
}

}  // namespace
}  // namespace rompush
