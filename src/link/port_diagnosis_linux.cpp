/*
 * Turns a port that failed to open, or would fail, into text for the user, drawing on the error
 * number, the node's stat data and /proc. ExplainOpenFailure handles an open that was tried and
 * hands a name without a node to ExplainMissingPort; WhyPortCannotBeOpened answers beforehand.
 * Both of the open checks use ExplainPermission for mode bits and FlockHolder for locks, while
 * OtherProcessesWithDeviceOpen also finds programs that took no lock. Nothing is kept between
 * calls; /proc is read under roots.Proc, but devices are looked up at the paths given.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/system_files.h"
#include "base/text.h"
#include "link/port_diagnosis.h"
#include "link/port_name.h"
#include "link/system_error_text.h"

namespace rompush {
namespace {

std::string GroupOf(const struct stat& info) {
  // getgrgid gives null for an id without an entry; the bare number then stands in, so the message
  // still names a group.
  if (const group* entry = getgrgid(info.st_gid)) {
    return entry->gr_name;
  }
  return std::to_string(info.st_gid);
}

std::string OwnerOf(const struct stat& info) {
  if (const passwd* entry = getpwuid(info.st_uid)) {
    return entry->pw_name;
  }
  return std::to_string(info.st_uid);
}

// Both bits must be set, because a port is opened for reading and writing: a group digit of 6
// passes, 4 or 2 alone does not.
bool ReadAndWrite(unsigned mode, unsigned read, unsigned write) {
  return (mode & read) != 0 && (mode & write) != 0;
}

// True when a process of that name (its comm) runs.
bool ProcessRuns(const std::string& procRoot, const std::string& name) {
  for (const std::string& pid : FolderEntries(procRoot)) {
    // Process folders are named in digits alone; other entries of /proc, such as sys, are skipped.
    if (pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // The kernel cuts comm to 15 characters, so a longer name would not match here; ModemManager
    // has 12.
    if (FirstLineOf(procRoot + "/" + pid + "/comm") == name) {
      return true;
    }
  }
  return false;
}

// /dev/ttyACM0 gives ttyACM0; a name without a slash comes back whole.
std::string DeviceOnly(const std::string& device) {
  const std::size_t slash = device.rfind('/');
  return slash == std::string::npos ? device : device.substr(slash + 1);
}

}  // namespace

std::string ExplainPermission(const std::string& device, unsigned mode, const std::string& owner,
                              const std::string& group) {
  char octal[8];
  // The mask drops the file type bits and leaves at most three octal digits, which fit the buffer:
  // 020660 prints as 660.
  std::snprintf(octal, sizeof octal, "%03o", mode & 0777u);
  const std::string facts =
      device + " (owner " + owner + ", group " + group + ", mode " + octal + ")";
  // A udev rule keeps the fix across replugging and reboots; chgrp/chmod
  // last until the device is made again.
  const std::string rule = "a udev rule with GROUP=\"dialout\", MODE=\"0660\"";
  // The group is tested first because joining it needs no change to the device. For a node outside
  // /dev/pts, mode 0660 ends here, 0640 reaches the group refusal below, 0600 the owner's case and
  // 0000 the last one.
  if (ReadAndWrite(mode, S_IRGRP, S_IWGRP)) {
    return facts + " is open to the group " + group + "; to join it: sudo usermod -aG " + group +
           " $USER, then log out and in again";
  }
  // For example, /dev/pts/3 with mode 0620 gets here, since its group may write but not read.
  if (device.rfind("/dev/pts/", 0) == 0) {
    // The program that made a pseudo-terminal sets its mode; udev has no say.
    return facts + ": a pseudo-terminal takes its mode from the program that made it, not from "
                   "udev; run rompush as " + owner + ", or as " + owner + ": chmod 666 " + device;
  }
  const std::string fix = "; an administrator can open it to a group: " + rule +
                          ", or for now sudo chgrp dialout " + device + " && sudo chmod 660 " +
                          device;
  if ((mode & (S_IRGRP | S_IWGRP)) != 0u) {
    return facts + ": the group " + group + " may not both read and write it" + fix;
  }
  if (ReadAndWrite(mode, S_IRUSR, S_IWUSR)) {
    return facts + ": only its owner " + owner + " may open it" + fix;
  }
  return facts + ": nobody may open it" + fix;
}

std::string FlockHolder(const std::string& path, const SystemRoots& roots) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return {};
  }
  char wanted[64];
  // The key follows the layout of /proc/locks, with device numbers in hex and the inode in
  // decimal: major 0, minor 25 and inode 5 give 00:19:5. st_dev is the file system that holds the
  // node, not the device the node stands for.
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::ifstream locks(roots.Proc + "/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 4711 00:19:5 0 EOF"; waiters carry "->".
    std::istringstream fields(line);
    std::string id, type, mode, access, pid, file;
    if (!(fields >> id >> type) || type == "->") {
      continue;
    }
    if (!(fields >> mode >> access >> pid >> file) || file != wanted) {
      continue;
    }
    std::string text = "process " + pid;
    const std::string name = FirstLineOf(roots.Proc + "/" + pid + "/comm");
    // The holder may have ended since its line was read; without a name the number alone is
    // reported.
    if (!name.empty()) {
      text += " (" + name + ")";
    }
    return text;
  }
  return {};
}

std::vector<std::string> OtherProcessesWithDeviceOpen(const std::string& device,
                                                      const SystemRoots& roots) {
  std::vector<std::string> others;
  struct stat wanted {};
  if (stat(device.c_str(), &wanted) != 0 || !S_ISCHR(wanted.st_mode)) {
    return others;
  }
  const std::string self = std::to_string(getpid());
  for (const std::string& pid : FolderEntries(roots.Proc)) {
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) {
      continue;
    }
    const std::string folder = roots.Proc + "/" + pid + "/fd";
    for (const std::string& fd : FolderEntries(folder)) {
      struct stat open {};
      // stat follows the descriptor's link to the open file, and st_rdev compares the device
      // itself, so a process that came through another node for it counts too. A descriptor closed
      // meanwhile fails stat and is passed over.
      if (stat((folder + "/" + fd).c_str(), &open) == 0 && S_ISCHR(open.st_mode) &&
          open.st_rdev == wanted.st_rdev) {
        const std::string name = FirstLineOf(roots.Proc + "/" + pid + "/comm");
        others.push_back("process " + pid + (name.empty() ? "" : " (" + name + ")"));
        // A process with several descriptors on the device is listed once.
        break;
      }
    }
  }
  return others;
}

std::vector<std::string> ExplainOpenFailure(const std::string& portName, const std::string& device,
                                            int error, const SystemRoots& roots) {
  std::vector<std::string> lines;
  if (device.empty()) {
    return ExplainMissingPort(portName, roots);
  }
  lines.push_back("cannot open " + device + " (port " + portName + "): " + SystemErrorText(error));
  struct stat info {};
  // The node can be gone by now; the permission line is then left out, as info holds nothing to
  // explain.
  const bool known = stat(device.c_str(), &info) == 0;
  switch (error) {
    case EACCES:
    case EPERM:
      if (known) {
        lines.push_back(ExplainPermission(device, info.st_mode, OwnerOf(info), GroupOf(info)));
      }
      break;
    case EBUSY: {
      // A holder is named only when the system lists one: the refusal may
      // also come from an exclusive flag that nobody holds any more.
      const std::string holder = FlockHolder(device, roots);
      lines.push_back(device + " is busy: " +
                      (holder.empty() ? std::string("the system refuses to open it again, and no "
                                                    "process holds a lock on it")
                                      : "held by " + holder));
      break;
    }
    case ENOENT:
    case ENODEV:
    case ENXIO:
      lines.push_back(SerialPortsInOneLine(ListSerialPorts(roots)));
      break;
    case ERANGE:  // the serial back end's word for a rate the driver does not make
      lines.push_back(device + " cannot run at the bit rate of -B: its driver would run the "
                      "line at another rate; choose another -B");
      break;
    default:
      break;
  }
  // This hint depends on the device name, not on the error, so it can follow any of the cases
  // above.
  if (DeviceOnly(device).rfind("ttyACM", 0) == 0 && ProcessRuns(roots.Proc, "ModemManager")) {
    lines.push_back(
        "ModemManager is running and probes modem-class USB ports such as this one; stop it "
        "(sudo systemctl stop ModemManager) or tell it to leave the device alone "
        "(udev: ENV{ID_MM_DEVICE_IGNORE}=\"1\")");
  }
  return lines;
}

std::string WhyPortCannotBeOpened(const std::string& device, const SystemRoots& roots) {
  // access only asks, so DTR stays untouched. errno is read straight after the call, before
  // anything can overwrite it; other failures, such as a missing node, fall through and end in an
  // empty answer.
  if (access(device.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
    struct stat info {};
    if (stat(device.c_str(), &info) == 0) {
      return "permission: " + ExplainPermission(device, info.st_mode, OwnerOf(info), GroupOf(info));
    }
    return "permission denied";
  }
  if (const std::string holder = FlockHolder(device, roots); !holder.empty()) {
    return "busy: held by " + holder;
  }
  return {};
}

namespace {

// A name with a folder in it (pts/1) is no name in /dev: the hint gives the
// device path, and the short name where there is one (PTS1).
std::string PathHint(const std::string& portName) {
  if (portName.find('/') == std::string::npos) {
    return {};
  }
  const std::string lower = ToLowerAscii(portName);
  // PTS/1 becomes /dev/pts/1; if that exists, the hint reads "did you mean -C:/dev/pts/1 (or
  // -C:PTS1)?", with substr(4) cutting off "pts/".
  const std::string path = "/dev/" + lower;
  if (access(path.c_str(), F_OK) != 0) {
    return "; a device path is given whole, from /dev/";
  }
  std::string hint = "; did you mean -C:" + path;
  if (lower.rfind("pts/", 0) == 0) {
    hint += " (or -C:PTS" + lower.substr(4) + ")";
  }
  return hint + "?";
}

}  // namespace

std::vector<std::string> ExplainMissingPort(const std::string& portName,
                                            const SystemRoots& roots) {
  std::vector<std::string> lines;
  if (portName.empty()) {
    lines.push_back("no port given: name one with -C, e.g. -C:TTYUSB0 (see --list-ports)");
  } else if (const std::string device = PortDevicePath(portName); device.empty()) {
    // device is declared in this condition and stays in scope for the branches after it, which
    // tell a path with nothing there from a node that exists but does not count as a serial port.
    lines.push_back("port " + portName + ": no device in /dev has that name (in any case)" +
                    PathHint(portName));
  } else if (access(device.c_str(), F_OK) != 0) {
    lines.push_back("port " + portName + ": there is no device " + device);
  } else {
    lines.push_back("port " + portName + ": " + device + " is not a serial port here");
  }
  lines.push_back(SerialPortsInOneLine(ListSerialPorts(roots)));
  return lines;
}

}  // namespace rompush
