/*
 * Splits a comma-separated port value into its parts and joins checked ports back into one text,
 * keeping their order, which is the lane order.
 */
#include "cli/port_list.h"

namespace rompush {

bool IsPortList(std::string_view value) { return value.find(',') != std::string_view::npos; }

std::vector<std::string> SplitPortList(std::string_view value) {
  std::vector<std::string> ports;
  for (;;) {
    const std::size_t comma = value.find(',');
    // Without a comma the count is npos and takes the whole rest, so "COM1," gives "COM1" and an
    // empty port, and an empty value gives one empty port.
    ports.emplace_back(value.substr(0, comma));
    if (comma == std::string_view::npos) {
      return ports;
    }
    value.remove_prefix(comma + 1);
  }
}

std::string PortNamesOf(const PortList& ports) {
  std::string names;
  for (std::size_t k = 0; k < ports.size(); ++k) {
    names += (k == 0 ? "" : ",") + ports[k].Text;
  }
  return names;
}

}  // namespace rompush
