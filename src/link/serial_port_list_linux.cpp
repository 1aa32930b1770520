/*
 * Finds the serial ports by walking the tty class folder of sysfs and reading the symlinks and
 * small text files around each entry. ListSerialPorts filters the entries, lets the helpers fill
 * one record for each that stays, and sorts the result last. No port is opened on the way, so
 * listing does not touch DTR.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "base/system_files.h"
#include "base/text.h"
#include "link/port_name.h"
#include "link/serial_port_list.h"

namespace rompush {
namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The 8250 driver lists ports that have no UART behind them, with type 0.
bool IsPhantom(const std::string& classEntry) {
  std::ifstream type(classEntry + "/type");
  int uartType = -1;
  // Without a readable number in the type file the port counts as real; only an explicit 0 drops
  // it.
  return (type >> uartType) && uartType == 0;
}

// The name -C takes for the node: COM<n+1> for ttyS<n>, else the node's name
// in capitals.
std::string PortNameFor(const std::string& node) {
  std::string name;
  // The reverse of PortDevicePath: ttyS0 becomes COM1. Fewer than 12 characters leave at most
  // seven digits, which atol can hold; ttySAC0 fails the digit test and becomes TTYSAC0.
  if (node.size() > 4 && node.compare(0, 4, "ttyS") == 0 &&
      node.find_first_not_of("0123456789", 4) == std::string::npos && node.size() < 12) {
    name = "COM" + std::to_string(std::atol(node.c_str() + 4) + 1);
  } else {
    name = ToUpperAscii(node);
  }
  return name;
}

// Walks up from the port's device to the USB device that carries it.
void FillUsbFacts(const std::string& deviceDir, const std::string& sysRoot, SerialPortInfo& port) {
  std::string dir = deviceDir;
  // A ttyUSB0 folder usually lies two levels below the one with idVendor, so the third look finds
  // it. The climb ends after five looks or at the sysfs root, and the USB fields then stay empty.
  for (int level = 0; level < 5 && dir.size() > sysRoot.size(); ++level) {
    if (Exists(dir + "/idVendor")) {
      port.UsbId = FirstLineOf(dir + "/idVendor") + ":" + FirstLineOf(dir + "/idProduct");
      port.Manufacturer = FirstLineOf(dir + "/manufacturer");
      port.Product = FirstLineOf(dir + "/product");
      port.Serial = FirstLineOf(dir + "/serial");
      return;
    }
    dir = dir.substr(0, dir.rfind('/'));
  }
}

std::string ByIdLink(const std::string& devRoot, const std::string& node) {
  const std::string folder = devRoot + "/serial/by-id";
  const std::string target = RealPath(devRoot + "/" + node);
  std::vector<std::string> links = FolderEntries(folder);
  // When several links lead to the same node, the first by name is taken.
  std::sort(links.begin(), links.end());
  for (const std::string& link : links) {
    // RealPath gives an empty string for a dangling link too, so an empty target must not take
    // part in the comparison.
    if (!target.empty() && RealPath(folder + "/" + link) == target) {
      return folder + "/" + link;
    }
  }
  return {};
}

// ttyUSB2 before ttyUSB10: the name's letters, then its number.
bool NaturalLess(const SerialPortInfo& a, const SerialPortInfo& b) {
  const auto split = [](const std::string& s) {
    const std::size_t digits = s.find_last_not_of("0123456789") + 1;
    return std::make_pair(s.substr(0, digits), s.size() - digits);
  };
  const auto [aStem, aDigits] = split(a.Device);
  const auto [bStem, bDigits] = split(b.Device);
  if (aStem != bStem) {
    return aStem < bStem;
  }
  // With equal stems the shorter number goes first: ttyUSB2 has one digit, ttyUSB10 two. Plain
  // text order would put 10 before 2; with equal lengths it is right.
  if (aDigits != bDigits) {
    return aDigits < bDigits;
  }
  return a.Device < b.Device;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(const SystemRoots& roots) {
  std::vector<SerialPortInfo> ports;
  const std::string classDir = roots.Sys + "/class/tty";
  const std::string sysRoot = RealPath(roots.Sys);
  for (const std::string& node : FolderEntries(classDir)) {
    const std::string entry = classDir + "/" + node;
    const std::string deviceDir = RealPath(entry + "/device");
    if (deviceDir.empty() || IsPhantom(entry) || !Exists(roots.Dev + "/" + node)) {
      continue;
    }
    SerialPortInfo port;
    port.Name = PortNameFor(node);
    port.Device = roots.Dev + "/" + node;
    port.ById = ByIdLink(roots.Dev, node);
    const std::string driver = RealPath(deviceDir + "/driver");
    port.Driver = driver.empty() ? std::string() : BaseName(driver);
    FillUsbFacts(deviceDir, sysRoot, port);
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(), NaturalLess);
  return ports;
}

}  // namespace rompush
