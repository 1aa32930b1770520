// A port list, -C:PORT0,PORT1[,...]: one port per byte lane, in lane order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rompush {

// Whether the port value of -C names more than one port.
bool IsPortList(std::string_view value);

// The ports of a list in their order, each as written (an empty one stays
// empty: it names no port).
std::vector<std::string> SplitPortList(std::string_view value);

// How many ports the value names: 1 for a single port (or none).
int PortCount(std::string_view value);

// The ports joined again with commas.
std::string JoinPortList(const std::vector<std::string>& ports);

// The first port that the list names a second time (compared as validated:
// COM1 and com1 are one port), or empty when every port is named once.
std::string RepeatedPort(const std::vector<std::string>& ports);

}  // namespace rompush
