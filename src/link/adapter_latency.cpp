/*
 * Words the warning about a slow adapter timer, with its worst-case cost in seconds and the fix
 * for the port.
 */
#include "link/adapter_latency.h"

#include <cstdio>

namespace rompush {

std::string AdapterLatencyNote(const PortSpec& port, int timerMs, std::int64_t confirmations) {
  if (timerMs <= 1) {
    return {};
  }
  // Each confirmation waits up to one timer period in the adapter.
  const double seconds = static_cast<double>(confirmations) * timerMs / 1000.0;
  // Rounded to one decimal: 256 confirmations at 16 ms are 4.096 s, shown as 4.1.
  char cost[32];
  std::snprintf(cost, sizeof cost, "%.1f", seconds);
  return "the adapter of " + port.Text + " holds each confirmation up to " +
         std::to_string(timerMs) + " ms (its latency timer): up to " + cost + " s for the " +
         std::to_string(confirmations) + " confirmations of this transfer; set it to 1 ms: " +
         AdapterLatencyFix(port);
}

}  // namespace rompush
