// What the download and command sequences need to know, filled by the caller
// from the checked settings of the run. An option that was not given is an
// empty optional.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "link/line_settings.h"
#include "link/link_outcome.h"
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

// How a download run ended: the emulation started, an exchange failed (Link
// holds its code), or the sequence gave up on its own (no EPROM type, a
// failed model check, an image too big for the 27512).
struct DownloadOutcome {
  bool Aborted = false;
  LinkOutcome Link = COMPORT_OK;
  // The step it failed at, for people: "data block 3 of 8 at 0x00000100".
  std::string Where;
  std::int64_t BytesConfirmed = 0;  // image bytes the emulator confirmed

  static DownloadOutcome Abort(std::string why = {}) { return {true, COMPORT_OK, std::move(why)}; }
  bool Succeeded() const { return !Aborted && Link == COMPORT_OK; }
};

}  // namespace rompush
