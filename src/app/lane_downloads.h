// Every byte lane of one image at once: lane K to the K-th port of a port
// list, each over a link of its own in a thread of its own.
#pragma once

#include <cstdint>
#include <functional>

#include "app/exit_status.h"
#include "app/run_record.h"
#include "console/transcript.h"
#include "emulator/sequence_settings.h"
#include "image/image_buffer.h"
#include "link/port_spec.h"

namespace rompush {

// Downloads lane K of ports.size() lanes of image (loaded at loadAddress) to
// ports[K], all at the same time; settings hold what every lane shares. The
// report of each lane is kept apart while it runs and shown whole
// afterwards, in lane order, in a section headed by its lane line; while the
// lanes run, one progress line shows them all and their diagnostics are
// shown as they come, named by lane. A failing lane does not stop the
// others. Returns success when every lane succeeded, otherwise the result
// of the first lane in lane order that failed; each failed lane is named
// with its port on the diagnostics channel. record gets one lane each.
struct LanePresentation {
  // On the console: the diagnostics as they come, the progress line, each
  // lane's report afterwards and the failed lanes' lines. Otherwise all of
  // it is only in the record.
  bool Console = true;
  // The bytes confirmed by all lanes so far, of all lanes' bytes, from the
  // calling thread while the lanes run.
  std::function<void(std::int64_t done, std::int64_t total)> Progress;
};

ModeResult RunLaneDownloads(const DownloadSettings& settings, const SparseImageBuffer& image,
                            std::uint32_t loadAddress, const PortList& ports, RunRecord& record,
                            const LanePresentation& how = {});

// "Error: the byte lane could not be held in memory !"
void SayLaneNotHeld(Transcript& said);

}  // namespace rompush
