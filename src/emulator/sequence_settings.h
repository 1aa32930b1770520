// What the download and command sequences need to know, filled by the caller
// from the checked settings of the run. An option that was not given is an
// empty optional.
#pragma once

#include <cstdint>
#include <optional>

#include "link/line_settings.h"
#include "link/port_spec.h"

namespace rompush {

struct DownloadSettings {
  PortSpec Port;
  LineSettings Line;
  std::uint32_t LoadAddress = 0;
  bool BlockTransfer = false;  // "W" data blocks; otherwise ":" data characters
  bool Verify = false;
  // A progress line while data go out and verify runs, where a person watches.
  bool ShowProgress = true;
  std::optional<int> SramBank;
  std::optional<int> EpromType;
  std::optional<int> ResetTime;
};

struct CommandSettings {
  PortSpec Port;
  LineSettings Line;
  bool ResetEmulator = false;
  std::optional<int> RelayValue;
  std::optional<int> MirrorBank;
  std::optional<int> ResetTime;
};

}  // namespace rompush
