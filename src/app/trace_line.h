// One line of the trace of the line, as the trace file shows it: the time in
// microseconds since the port was opened, the lane where there are lanes,
// the direction (-> sent, <- received, -- the line's own event), what the
// bytes belong to and how the wait ended, then the bytes in hex and as text.
//
//        412  <-  command D: ACK after 170 us  06  "."
//      38140  ->  data block 3 of 512 at 0x00000100  57 80 ...
#pragma once

#include <string>

#include "link/link_trace.h"

namespace rompush {

// The first line of a trace file: how to read the lines that follow.
std::string TraceHeader();

// Appends the event's line, its line end included.
void AppendTraceLine(std::string& out, const TraceEvent& event);

}  // namespace rompush
