// Why a run did less than was asked: a model tag other than "VRX2" keeps
// the VRX2 commands back, and a download without an EPROM type stops. The
// report lines stay as they are; these lines go to the diagnostics channel.
#pragma once

#include <string>

#include "emulator/firmware_info.h"
#include "emulator/sequence_settings.h"

namespace rompush {

// The download stopped with "EPROM type missing!": because the model check
// failed (which model answered, what was not sent) or because -E was not given.
std::string ExplainDownloadAbort(const std::string& modelTag, const DownloadSettings& settings);

// The commands a failed model check kept back in command mode, or empty when
// none was asked for (or the emulator is a VRX2).
std::string ExplainCommandsNotSent(const FirmwareInfo& info, const CommandSettings& settings);

}  // namespace rompush
