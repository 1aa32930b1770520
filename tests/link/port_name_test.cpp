/*
 * Checks which names count as a present port and which device path each one leads to, against the
 * real devices of the machine running the tests. Live pseudo-terminals stand for ports that exist,
 * and symlinks and files in a temporary folder cover device paths. For ttyS ports the expected
 * answer is worked out from /dev and sysfs by a separate reader, so the outcome follows the
 * hardware and one test skips itself where it finds nothing to check.
 */
#include "link/port_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/pseudo_terminal.h"

namespace rompush {
namespace {

// What the kernel says about /dev/ttyS<n>, read here without the code under test:
// a present port has a character device node, a device behind its sysfs
// entry and a UART type other than 0.
struct SerialPortState {
  bool Node = false;
  bool Device = false;
  int Type = -1;
};

SerialPortState ReadTtySState(int n) {
  const std::string name = "ttyS" + std::to_string(n);
  SerialPortState state;
  struct stat info {};
  state.Node = stat(("/dev/" + name).c_str(), &info) == 0 && S_ISCHR(info.st_mode);
  state.Device = access(("/sys/class/tty/" + name + "/device").c_str(), F_OK) == 0;
  std::ifstream type("/sys/class/tty/" + name + "/type");
  // A failed parse stores 0, which would read as the type of a phantom port; -1 keeps "unknown"
  // apart from it.
  if (!(type >> state.Type)) {
    state.Type = -1;
  }
  return state;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    // tolower is undefined for negative values, so a char goes through unsigned char first.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

TEST(ComportExists, LivePseudoTerminalInAnyCase) {
  test::PseudoTerminal pty;
  EXPECT_TRUE(ComportExists(pty.PortName())) << pty.PortName();
  EXPECT_TRUE(ComportExists(Lower(pty.PortName())));
  EXPECT_EQ(PortDevicePath(pty.PortName()), "/dev/pts/" + std::to_string(pty.Number()));
}

TEST(ComportExists, ShortNamesOfAnyLengthMap) {
  test::PseudoTerminal pty;
  // The same live pseudo-terminal, zero-padded to 12 characters.
  std::string padded = std::to_string(pty.Number());
  // Pads to nine digits after "pts": number 7 becomes pts000000007, which must still lead to
  // /dev/pts/7.
  padded.insert(0, 9 - padded.size(), '0');
  padded = "pts" + padded;
  EXPECT_TRUE(ComportExists(padded)) << padded;
  EXPECT_EQ(PortDevicePath(padded), "/dev/pts/" + std::to_string(pty.Number()));
  // COM numbers start at 1 and ttyS numbers at 0, hence one less; the path is formed whether or
  // not the device exists.
  EXPECT_EQ(PortDevicePath("COM12345678"), "/dev/ttyS12345677");
  EXPECT_FALSE(ComportExists("TTYUSB4567890"));
}

// Device paths are taken exactly as typed and resolved through symlinks, as
// the links in /dev/serial/by-id and /dev/serial0 need.
class DevicePath : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/rompush_port_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
  }
  // remove_all deletes the symlinks themselves and does not follow them, so the device nodes they
  // lead to stay.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
  test::PseudoTerminal pty_;
};

TEST_F(DevicePath, PseudoTerminalAndLinksToItArePresent) {
  const std::string node = "/dev/pts/" + std::to_string(pty_.Number());
  EXPECT_TRUE(ComportExists(node));
  EXPECT_EQ(PortDevicePath(node), node);

  const std::string byId = dir_ + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const std::string chained = dir_ + "/Serial0";
  ASSERT_EQ(symlink(node.c_str(), byId.c_str()), 0);
  // A link to a link, so that resolving only one step would not reach the node.
  ASSERT_EQ(symlink(byId.c_str(), chained.c_str()), 0);
  for (const std::string& link : {byId, chained}) {
    EXPECT_TRUE(ComportExists(link)) << link;
    EXPECT_EQ(PortDevicePath(link), link) << "opened as typed";
  }
}

TEST_F(DevicePath, OtherNodesAreNotPresent) {
  const std::string file = dir_ + "/regular";
  std::ofstream(file) << "x";
  const std::string dangling = dir_ + "/dangling";
  ASSERT_EQ(symlink((dir_ + "/missing").c_str(), dangling.c_str()), 0);
  const std::string toNull = dir_ + "/null";
  ASSERT_EQ(symlink("/dev/null", toNull.c_str()), 0);
  // /dev/null is a character device too, so that alone does not make a port. The last entry shows
  // that paths, unlike short names, keep their case.
  for (const std::string& path :
       {file, dir_ + "/missing", dangling, dir_, toNull, std::string("/dev/null"),
        std::string("/dev/pts/ptmx"), std::string("/dev/ptmx"),
        "/DEV/PTS/" + std::to_string(pty_.Number())}) {
    EXPECT_FALSE(ComportExists(path)) << path;
  }
}

TEST(ComportExists, Com1ExactlyWhenTtyS0IsAPresentPort) {
  const SerialPortState state = ReadTtySState(0);
  // An unreadable type (-1) still counts as present when the node and the device are there; only
  // type 0 rules the port out.
  const bool present = state.Node && state.Device && state.Type != 0;
  EXPECT_EQ(ComportExists("COM1"), present);
  EXPECT_EQ(ComportExists("com1"), present);
  EXPECT_EQ(PortDevicePath("COM1"), "/dev/ttyS0");
}

TEST(ComportExists, PhantomTtySPortIsNotPresent) {
  // ttyS ports are numbered without gaps.
  for (int n = 0; n < 9999 && std::filesystem::exists("/sys/class/tty/ttyS" + std::to_string(n));
       ++n) {
    const SerialPortState state = ReadTtySState(n);
    if (state.Node && state.Type == 0) {
      // The COM number is one higher: a phantom ttyS4 is asked for as COM5. The first phantom
      // found is enough.
      EXPECT_FALSE(ComportExists("COM" + std::to_string(n + 1))) << "ttyS" << n;
      return;
    }
  }
  GTEST_SKIP() << "this machine has no phantom ttyS port";
}

TEST(ComportExists, MissingAndNonSerialNamesAreNotPresent) {
  // Includes names of real /dev entries that are no serial ports (NULL, TTY, PTMX, CONSOLE), path
  // parts, and a valid name spoiled by a line feed.
  for (const std::string name : {"", "COM0", "COM9999", "PTS9999", "PTS", "PTS-1", "NOPORT", "NULL",
                                 "TTY", "PTMX", "CONSOLE", "..", ".", "PTS/../", "/", "COM1\n"}) {
    EXPECT_FALSE(ComportExists(name)) << name;
  }
}

}  // namespace
}  // namespace rompush
