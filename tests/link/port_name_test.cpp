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
  if (!(type >> state.Type)) {
    state.Type = -1;
  }
  return state;
}

std::string Lower(std::string text) {
  for (char& c : text) {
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

TEST(ComportExists, NamesLongerThanSevenCharactersAreNeverPresent) {
  test::PseudoTerminal pty;
  ASSERT_LT(pty.Number(), 10000);
  // The same live pseudo-terminal, zero-padded: present at 7 characters, not at 8.
  std::string seven = std::to_string(pty.Number());
  seven.insert(0, 4 - seven.size(), '0');
  seven = "PTS" + seven;
  ASSERT_EQ(seven.size(), 7u);
  EXPECT_TRUE(ComportExists(seven)) << seven;
  const std::string eight = "PTS0" + seven.substr(3);
  ASSERT_EQ(eight.size(), 8u);
  EXPECT_FALSE(ComportExists(eight)) << eight;
}

TEST(ComportExists, Com1ExactlyWhenTtyS0IsAPresentPort) {
  const SerialPortState state = ReadTtySState(0);
  const bool present = state.Node && state.Device && state.Type != 0;
  EXPECT_EQ(ComportExists("COM1"), present);
  EXPECT_EQ(ComportExists("com1"), present);
  EXPECT_EQ(PortDevicePath("COM1"), "/dev/ttyS0");
}

TEST(ComportExists, PhantomTtySPortIsNotPresent) {
  // ttyS ports are numbered without gaps; COM<n> stays within 7 characters.
  for (int n = 0; n < 9999 && std::filesystem::exists("/sys/class/tty/ttyS" + std::to_string(n));
       ++n) {
    const SerialPortState state = ReadTtySState(n);
    if (state.Node && state.Type == 0) {
      EXPECT_FALSE(ComportExists("COM" + std::to_string(n + 1))) << "ttyS" << n;
      return;
    }
  }
  GTEST_SKIP() << "this machine has no phantom ttyS port";
}

TEST(ComportExists, MissingAndNonSerialNamesAreNotPresent) {
  for (const std::string name : {"", "COM0", "COM9999", "PTS9999", "PTS", "PTS-1", "NOPORT", "NULL",
                                 "TTY", "PTMX", "CONSOLE", "..", ".", "PTS/../", "/", "COM1\n"}) {
    EXPECT_FALSE(ComportExists(name)) << name;
  }
}

}  // namespace
}  // namespace rompush
