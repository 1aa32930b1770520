// What the download and command sequences need to know, filled by the caller
// from the checked settings of the run. An option that was not given is an
// empty optional.
#pragma once

#include <cstdint>
#include <optional>

#include "link/line_settings.h"
#include "link/link_trace.h"
#include "link/port_spec.h"

namespace rompush {

// The lanes of one image start their emulation together or not at all: a
// lane that has confirmed its data (and verified them, if asked) waits here
// for the others before it sends the start command.
class StartGate {
 public:
  virtual ~StartGate() = default;
  // This lane is ready to start. True once every lane is; false as soon as
  // one of them cannot start, or a stop was requested.
  virtual bool ReadyToStart() = 0;
  // This lane ended before it was ready: no lane starts.
  virtual void CannotStart() = 0;
};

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
  StartGate* Gate = nullptr;  // the lanes' gate before the start; none for one port
  // The CRC-16 of the image to send, when the caller took it already (the
  // whole image of one port); otherwise the sequence takes it.
  std::optional<std::uint16_t> ImageCrc16;
  LinkTrace* Trace = nullptr;  // the trace of the line; none when null
};

struct CommandSettings {
  PortSpec Port;
  LineSettings Line;
  bool ResetEmulator = false;
  std::optional<int> RelayValue;
  std::optional<int> MirrorBank;
  std::optional<int> ResetTime;
  LinkTrace* Trace = nullptr;  // the trace of the line; none when null
};

}  // namespace rompush
