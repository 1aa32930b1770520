// Checks the option texts, converts them into settings and reports each fault
// as it is found. Nothing read is changed: each operation returns the
// settings it derived and the number of failed checks.
#pragma once

#include <string>
#include <string_view>

#include "cli/lane_check.h"
#include "cli/option_table.h"
#include "cli/params.h"

namespace rompush {

struct ValidatedSettings {
  int ErrorCount = 0;
  GeneralParams Settings;  // the markers of the command line and the checked values
  ByteLanes Lanes;         // the byte lanes (download and image preview)
};

ValidatedSettings ValidateCommandSettings(const CommandLine& line);

// The port name as validation takes the -C text: trimmed, a short name
// upper-cased (its mapping ignores case), a device path as typed.
std::string CheckedPortName(std::string_view typed);
// Whether the port of a checked name is there, as validation asks it (watch
// mode asks again before each later download); for a port list, every port
// of it. Port forms other than a device name are recognised here.
bool PortIsThere(const std::string& checkedName);
// The image file, the line settings, the download values and the byte lanes.
// -C may name one port per lane (PORT0,PORT1,...); Settings.PortName then
// holds the checked ports joined with commas (cli/port_list.h splits them).
ValidatedSettings ValidateDownloadSettings(const CommandLine& line);
// The image file of --map, for a raw binary file its start address (-O), and
// the byte lanes (--lane is optional here): what an image preview needs of
// the download checks, with the same messages. A port list is counted
// against the lanes and kept in Settings.PortName; its ports are not looked for.
ValidatedSettings ValidateMapSettings(const CommandLine& line);

}  // namespace rompush
