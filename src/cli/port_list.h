// A port list, -C:PORT0,PORT1[,...]: one port per byte lane, in lane order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "link/port_spec.h"

namespace rompush {

// Whether the port value of -C names more than one port.
bool IsPortList(std::string_view value);

// The ports of a list in their order, each as written (an empty one stays
// empty: it names no port).
std::vector<std::string> SplitPortList(std::string_view value);

// The names of checked ports as the settings record keeps them: one port's
// name, or a list's names joined with commas.
std::string PortNamesOf(const PortList& ports);

}  // namespace rompush
