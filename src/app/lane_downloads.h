// Every byte lane of one image at once: lane K to the K-th port of a port
// list, each over a link of its own in a thread of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "app/exit_status.h"
#include "app/run_record.h"
#include "console/transcript.h"
#include "emulator/sequence_settings.h"
#include "image/image_buffer.h"

namespace rompush {

class EmulatorLink;

// Downloads lane K of links.size() lanes of image (loaded at loadAddress)
// over links[K], all at the same time, each in a thread of its own that
// answers to the caller's stop source; settings hold what every lane shares.
// The report of each lane is kept apart while it runs and told to shown
// whole afterwards, in lane order, in a section headed by its lane line;
// while the lanes run, shown hears one progress line for them all and their
// diagnostics as they come, named by lane (all of it from the calling
// thread). A failing lane does not stop the others. Returns success when
// every lane succeeded, otherwise the result of the failed lane
// (FailedLane); each failed lane is named with its port among the
// diagnostics. record gets one lane each.
ModeResult RunLaneDownloads(const std::vector<EmulatorLink*>& links,
                            const DownloadSettings& settings, const SparseImageBuffer& image,
                            std::uint32_t loadAddress, RunRecord& record,
                            TranscriptListener& shown);

// "Error: the byte lane could not be held in memory !"
void SayLaneNotHeld(Transcript& said);

}  // namespace rompush
