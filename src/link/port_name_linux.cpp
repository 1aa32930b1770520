#include "link/port_name.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "base/system_files.h"
#include "base/text.h"

namespace rompush {
namespace {

std::string FindInDev(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return {};
  }
  for (const std::string& entry : FolderEntries("/dev")) {
    if (EqualsIgnoringAsciiCase(entry, name)) {
      return "/dev/" + entry;
    }
  }
  return {};
}

bool IsCharacterDevice(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// The node a path stands for, every symlink followed; empty when it does not
// resolve.
std::string ResolvedPath(const std::string& path) {
  struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
  };
  const std::unique_ptr<char, FreeDeleter> resolved(realpath(path.c_str(), nullptr));
  return resolved ? std::string(resolved.get()) : std::string();
}

// /dev/pts/<n>: a pseudo-terminal (not /dev/pts/ptmx, the multiplexer).
bool IsPseudoTerminalNode(const std::string& path) {
  constexpr std::string_view kPts = "/dev/pts/";
  if (path.size() <= kPts.size() || path.compare(0, kPts.size(), kPts) != 0) {
    return false;
  }
  for (std::size_t i = kPts.size(); i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') {
      return false;
    }
  }
  return true;
}

// A real serial port has a device behind its sysfs entry; the 8250 driver
// lists phantom ttyS ports too, with a UART type of 0.
bool SysfsListsSerialPort(const std::string& node) {
  const std::string entry = "/sys/class/tty/" + node;
  if (access((entry + "/device").c_str(), F_OK) != 0) {
    return false;
  }
  std::ifstream type(entry + "/type");
  int uartType = -1;
  if (type >> uartType) {
    return uartType != 0;
  }
  return true;
}

}  // namespace

std::string PortDevicePath(std::string_view portName) {
  if (!portName.empty() && portName.front() == '/') {
    return std::string(portName);
  }
  if (const long n = NumberAfterPrefix(portName, "COM"); n >= 1) {
    return "/dev/ttyS" + std::to_string(n - 1);
  }
  if (const long n = NumberAfterPrefix(portName, "PTS"); n >= 0) {
    return "/dev/pts/" + std::to_string(n);
  }
  return FindInDev(portName);
}

bool ComportExists(std::string portName) {
  if (portName.empty() || portName.find('\0') != std::string::npos) {
    return false;
  }
  const std::string path = PortDevicePath(portName);
  if (path.empty()) {
    return false;
  }
  // By-id links, /dev/serial0 and links of the user's own lead to the node
  // the system knows.
  const std::string node = ResolvedPath(path);
  if (node.empty() || !IsCharacterDevice(node)) {
    return false;
  }
  if (IsPseudoTerminalNode(node)) {
    return true;  // pseudo-terminals have no sysfs entry
  }
  const std::size_t slash = node.rfind('/');
  return slash != std::string::npos && SysfsListsSerialPort(node.substr(slash + 1));
}

}  // namespace rompush
