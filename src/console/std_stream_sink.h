// The real output: the report on stdout, diagnostics and progress on stderr.
#pragma once

#include "console/output_sink.h"

namespace rompush {

// The process's standard-stream sink. The first call makes stdout line
// buffered, so that each report line reaches a pipe (an IDE, make) as soon
// as it is printed.
OutputSink& StandardStreams();

}  // namespace rompush
