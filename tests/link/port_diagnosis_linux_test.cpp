// Why a port could not be opened: the lines for each reason, on files and
// locks the test makes itself.
#include "link/port_diagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/pseudo_terminal.h"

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

// The group is named only when it may read and write the device; otherwise
// the line says who may (the owner only, nobody) and what an administrator
// can change.
TEST(PortPermission, TheFixFollowsOwnerGroupAndMode) {
  const std::string adminFix =
      "; an administrator can open it to a group: a udev rule with GROUP=\"dialout\", "
      "MODE=\"0660\", or for now sudo chgrp dialout /dev/ttyUSB0 && sudo chmod 660 /dev/ttyUSB0";
  const std::string facts = "/dev/ttyUSB0 (owner root, group dialout, mode ";
  struct Case {
    unsigned Mode;
    std::string Line;
  };
  for (const Case& c : {
           Case{0660, facts + "660) is open to the group dialout; to join it: sudo usermod -aG "
                              "dialout $USER, then log out and in again"},
           Case{0060, facts + "060) is open to the group dialout; to join it: sudo usermod -aG "
                              "dialout $USER, then log out and in again"},
           Case{0640, facts + "640): the group dialout may not both read and write it" + adminFix},
           Case{0620, facts + "620): the group dialout may not both read and write it" + adminFix},
           Case{0600, facts + "600): only its owner root may open it" + adminFix},
           Case{0000, facts + "000): nobody may open it" + adminFix},
       }) {
    EXPECT_EQ(ExplainPermission("/dev/ttyUSB0", c.Mode, "root", "dialout"), c.Line) << c.Mode;
  }
  // A pseudo-terminal's mode is its maker's: no udev rule, no chgrp.
  EXPECT_EQ(ExplainPermission("/dev/pts/3", 0620, "root", "tty"),
            "/dev/pts/3 (owner root, group tty, mode 620): a pseudo-terminal takes its mode from "
            "the program that made it, not from udev; run rompush as root, or as root: chmod 666 "
            "/dev/pts/3");
}

// rompush run as another user (nobody, without groups) against a
// pseudo-terminal this test owns and sets to each mode: the diagnostic names
// the fix for that mode, and the port list marks the port.
class PortPermissionAsAnotherUser : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root: the test sets the pseudo-terminal's owner and group and runs "
                      "rompush as the user nobody";
    }
    if (access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "setpriv (util-linux) is not installed";
    }
  }
  // rompush as nobody: uid and gid 65534, no supplementary groups.
  static test::ProcessResult RunAsNobody(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", ROMPUSH_BIN};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunProcess("/usr/bin/setpriv", all);
  }
};

TEST_F(PortPermissionAsAnotherUser, EachModeGetsItsFix) {
  // The build must be usable by another user at all: a tree under a private
  // home folder (/root, mode 700) is not, and then nothing here can be shown.
  const test::ProcessResult probe = RunAsNobody({"--version"});
  if (!probe.Exited || probe.ExitStatus != 0) {
    GTEST_SKIP() << "user nobody cannot run " << ROMPUSH_BIN << " here: " << probe.Stderr;
  }
  test::PseudoTerminal pty;
  const std::string device = "/dev/pts/" + std::to_string(pty.Number());
  const group* dialout = getgrnam("dialout");
  ASSERT_NE(dialout, nullptr) << "the group dialout is missing";
  struct Case {
    mode_t Mode;
    std::string Octal;
    gid_t Group;
    std::string Says;
  };
  for (const Case& c : {
           Case{0600, "600", 0, "): a pseudo-terminal takes its mode from the program that made "
                                "it, not from udev; run rompush as root, or as root: chmod 666 " +
                                device},
           Case{0000, "000", 0, "): a pseudo-terminal takes its mode from"},
           Case{0640, "640", dialout->gr_gid, "): a pseudo-terminal takes its mode from"},
           Case{0660, "660", dialout->gr_gid,
                ") is open to the group dialout; to join it: sudo usermod -aG dialout $USER"},
       }) {
    SCOPED_TRACE(c.Mode);
    ASSERT_EQ(chown(device.c_str(), 0, c.Group), 0);
    ASSERT_EQ(chmod(device.c_str(), c.Mode), 0);
    const test::ProcessResult run = RunAsNobody({"-C:" + pty.PortName(), "-X:1"});
    ASSERT_TRUE(run.Exited);
    EXPECT_NE(run.Stdout.find("Failure open COM-Port."), std::string::npos) << run.Stdout;
    EXPECT_NE(run.Stderr.find("rompush: cannot open " + device + " (port " + pty.PortName() +
                              "): Permission denied\n"),
              std::string::npos)
        << run.Stderr;
    EXPECT_NE(run.Stderr.find("rompush: " + device + " (owner root, group " +
                              (c.Group == 0 ? "root" : "dialout") + ", mode " + c.Octal +
                              c.Says),
              std::string::npos)
        << run.Stderr;
    // The same reason, found without opening the port, as --list-ports shows it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool dropped = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
      _exit(dropped && WhyPortCannotBeOpened(device).starts_with("permission: " + device) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(WhyPortCannotBeOpened(device), "") << "root may open it";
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
            device_ +
                " is busy: the system refuses to open it again, and no process holds a lock on it");
}

// Processes are found by the device their open files lead to: another
// process with the pseudo-terminal open is named, this process and a process
// with another device open are not.
TEST_F(PortDiagnosis, OtherProcessesWithTheDeviceOpenAreNamed) {
  const test::PseudoTerminal terminal;
  const auto process = [&](const std::string& pid, const std::string& name,
                           const std::string& target) {
    std::filesystem::create_directories(dir_.File("proc/" + pid + "/fd"));
    test::WriteFileBytes(dir_.File("proc/" + pid + "/comm"), name + "\n");
    std::filesystem::create_symlink(target, dir_.File("proc/" + pid + "/fd/5"));
  };
  process("4242", "miniterm", terminal.DevicePath());
  process(std::to_string(getpid()), "rompush", terminal.DevicePath());
  process("77", "cat", "/dev/null");
  process("self", "rompush", terminal.DevicePath());
  EXPECT_EQ(OtherProcessesWithDeviceOpen(terminal.DevicePath(), Roots()),
            std::vector<std::string>{"process 4242 (miniterm)"});
  EXPECT_TRUE(OtherProcessesWithDeviceOpen(device_, Roots()).empty()) << "a regular file";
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
