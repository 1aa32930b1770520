// The download sequence: identify and configure the emulator, transfer the
// image with its CRC-16, verify on request, start the emulation.
#pragma once

#include "cli/params.h"
#include "image/image_buffer.h"
#include "link/link_result.h"

namespace rompush {

// 0 when the emulation was started; otherwise a link result code or
// kDownloadAbortResult (cli/exit_status.h).
LinkResult RunDownloadSequence(const SGeneralParams& generalParams, const TByteDynArray& image);

}  // namespace rompush
