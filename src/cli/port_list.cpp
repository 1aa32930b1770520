#include "cli/port_list.h"

#include <algorithm>

namespace rompush {

bool IsPortList(std::string_view value) { return value.find(',') != std::string_view::npos; }

std::vector<std::string> SplitPortList(std::string_view value) {
  std::vector<std::string> ports;
  for (;;) {
    const std::size_t comma = value.find(',');
    ports.emplace_back(value.substr(0, comma));
    if (comma == std::string_view::npos) {
      return ports;
    }
    value.remove_prefix(comma + 1);
  }
}

int PortCount(std::string_view value) {
  return 1 + static_cast<int>(std::count(value.begin(), value.end(), ','));
}

std::string JoinPortList(const std::vector<std::string>& ports) {
  std::string value;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    value += (i == 0 ? "" : ",") + ports[i];
  }
  return value;
}

std::string RepeatedPort(const std::vector<std::string>& ports) {
  for (auto it = ports.begin(); it != ports.end(); ++it) {
    if (!it->empty() && std::find(ports.begin(), it, *it) != it) {
      return *it;
    }
  }
  return {};
}

}  // namespace rompush
