// Why a port could not be opened: the lines for each reason, on files and
// locks the test makes itself.
#include "link/port_diagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace rompush {
namespace {

class PortDiagnosis : public testing::Test {
 protected:
  PortDiagnosis() {
    std::setlocale(LC_MESSAGES, "C");
    std::filesystem::create_directories(dir_.File("sys/class/tty"));
    std::filesystem::create_directories(dir_.File("proc"));
    test::WriteFileBytes(device_, "");
  }
  // An empty system: no serial ports, no processes.
  SystemRoots Roots() const { return {dir_.File("sys"), dir_.File("dev"), dir_.File("proc")}; }

  test::TempDir dir_;
  const std::string device_ = dir_.File("ttyACM0");
};

TEST_F(PortDiagnosis, PermissionDeniedNamesTheGroupAndTheFix) {
  const group* own = getgrgid(getegid());
  ASSERT_NE(own, nullptr);
  const std::string name = own->gr_name;
  EXPECT_EQ(ExplainOpenFailure("TTYACM0", device_, EACCES, Roots()),
            (std::vector<std::string>{
                "cannot open " + device_ + " (port TTYACM0): Permission denied",
                device_ + " is open to the group " + name + "; to join it: sudo usermod -aG " +
                    name + " $USER, then log out and in again"}));
}

TEST_F(PortDiagnosis, BusyNamesTheHolderOfTheLock) {
  const int fd = open(device_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  // The real /proc/locks: this process holds the lock.
  SystemRoots roots = Roots();
  roots.Proc = "/proc";
  const std::string holder = FlockHolder(device_, roots);
  EXPECT_EQ(holder.rfind("process " + std::to_string(getpid()) + " (", 0), 0u) << holder;
  const std::vector<std::string> lines = ExplainOpenFailure("TTYACM0", device_, EBUSY, roots);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "cannot open " + device_ + " (port TTYACM0): Device or resource busy");
  EXPECT_EQ(lines[1], device_ + " is busy: held by " + holder);
  close(fd);
  EXPECT_EQ(FlockHolder(device_, roots), "");  // the lock went with the descriptor
  EXPECT_EQ(ExplainOpenFailure("TTYACM0", device_, EBUSY, Roots())[1],
            device_ + " is busy: another program holds it");
}

TEST_F(PortDiagnosis, ModemManagerHintForModemClassPortsOnly) {
  std::filesystem::create_directories(dir_.File("proc/812"));
  test::WriteFileBytes(dir_.File("proc/812/comm"), "ModemManager\n");
  std::filesystem::create_directories(dir_.File("proc/self"));
  const std::vector<std::string> acm = ExplainOpenFailure("TTYACM0", device_, EBUSY, Roots());
  ASSERT_EQ(acm.size(), 3u);
  EXPECT_EQ(acm[2].rfind("ModemManager is running", 0), 0u) << acm[2];
  const std::string usb = dir_.File("ttyUSB0");
  test::WriteFileBytes(usb, "");
  EXPECT_EQ(ExplainOpenFailure("TTYUSB0", usb, EBUSY, Roots()).size(), 2u);
}

TEST_F(PortDiagnosis, VanishedOrUnnamedDeviceListsThePortsThere) {
  EXPECT_EQ(ExplainOpenFailure("TTYUSB0", dir_.File("gone"), ENOENT, Roots()),
            (std::vector<std::string>{
                "cannot open " + dir_.File("gone") + " (port TTYUSB0): No such file or directory",
                "no serial ports found"}));
  EXPECT_EQ(ExplainMissingPort("", Roots()),
            (std::vector<std::string>{
                "no port given: name one with -C, e.g. -C:TTYUSB0 (see --list-ports)",
                "no serial ports found"}));
  EXPECT_EQ(ExplainMissingPort("TTYUSB10", Roots())[0],
            "port TTYUSB10: no device in /dev has that name (in any case)");
}

}  // namespace
}  // namespace rompush
