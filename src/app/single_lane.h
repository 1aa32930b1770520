// One port's run of a sequence, for the program's modes and the library
// alike: the lane's record (its transcript, how it ended, its time) and the
// failure line, the sequence heard live by listener.
#pragma once

#include "app/exit_status.h"
#include "app/run_record.h"
#include "cli/lane_check.h"
#include "console/transcript.h"
#include "emulator/sequence_settings.h"
#include "image/image_buffer.h"

namespace rompush {

class EmulatorLink;

// Downloads image over link: all of it, or with lanes.Count > 1 the lane
// lanes.Lane (0 when none is named) at its own address, after a box that
// names it. Adds the lane to record.
ModeResult RunOneLane(EmulatorLink& link, DownloadSettings settings,
                      const SparseImageBuffer& image, const ByteLanes& lanes, RunRecord& record,
                      TranscriptListener& listener);

// The command sequence over link; adds the lane to record.
ModeResult RunCommandLane(EmulatorLink& link, const CommandSettings& settings, RunRecord& record,
                          TranscriptListener& listener);

}  // namespace rompush
