// Checks the option texts, converts them into settings and says each fault
// as it is found. Nothing read is changed: each operation returns the
// settings it derived, the number of failed checks and what it said.
#pragma once

#include <optional>
#include <string_view>

#include "cli/lane_check.h"
#include "cli/option_table.h"
#include "cli/params.h"
#include "console/transcript.h"
#include "link/line_settings.h"
#include "link/port_spec.h"

namespace rompush {

// What validation derived. Below validation the ports and the line settings
// flow; the settings record keeps the specified vocabulary.
struct ValidatedSettings {
  int ErrorCount = 0;
  GeneralParams Settings;  // the markers of the command line and the checked values
  PortList Ports;          // -C: one port, or one per byte lane in lane order
  LineSettings Line;       // -B, -S, -T
  ByteLanes Lanes;         // the byte lanes (download and image preview)
  // Each failed check's report lines and diagnostics, then the star line and
  // the help text; the notes of a run that passed (an option without effect).
  Transcript Said;
};

ValidatedSettings ValidateCommandSettings(const CommandLine& line);

// Before each download of a watch after the first: the first local port of
// the -C text (one port or a list) that is not there, as validation would
// find it; empty when every one is. A network port is never missing here:
// whether its server answers is known only by connecting.
std::optional<PortSpec> MissingLocalPort(std::string_view typed);
// The image file, the line settings, the download values and the byte lanes.
// -C may name one port per lane (PORT0,PORT1,...).
ValidatedSettings ValidateDownloadSettings(const CommandLine& line);
// The same for an image the library loaded already: everything but the
// image file (and its start address, which loading used).
ValidatedSettings ValidateDownloadOfLoadedImage(const CommandLine& line);
// The image file of --map, for a raw binary file its start address (-O), and
// the byte lanes (--lane is optional here): what an image preview needs of
// the download checks, with the same messages. A port list is counted
// against the lanes and kept in Ports; its ports are not looked for.
ValidatedSettings ValidateMapSettings(const CommandLine& line);

}  // namespace rompush
