// One port as -C names it, read once: its kind, where it leads (a device
// node, or a server's host and port number) and its name as the report shows
// it. A port list (-C:P0,P1,...) is a PortList, one spec per byte lane.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "link/network_address.h"

namespace rompush {

enum class PortKind {
  LocalDevice,  // PTS<n>, a name in /dev, a device path
  ComNumber,    // COM<n>
  Network,      // SCHEME://HOST:PORT, a scheme of port_schemes.h
};

struct PortSpec {
  PortKind Kind = PortKind::LocalDevice;
  // The name as the report shows it: trimmed; a short name upper-cased (its
  // mapping ignores case); a device path and a network port as typed.
  std::string Text;
  // A local port's device node (port_name.h); empty when no node answers to
  // the name.
  std::string DevicePath;
  NetworkAddress Address;  // a network port's server

  bool IsNetwork() const { return Kind == PortKind::Network; }
};

using PortList = std::vector<PortSpec>;

// Reads one port name as typed. Nothing is opened, connected or looked up on
// the network. False, with the reason in error (one line that quotes the
// name), for a network port that is not well formed; spec then holds the
// name and a network kind.
bool ParsePortSpec(std::string_view typed, PortSpec& spec, std::string& error);

// What a back end of this port opens, as diagnostics name it: the device node
// of a local port, the URL of a network port.
const std::string& OpenedName(const PortSpec& port);

}  // namespace rompush
