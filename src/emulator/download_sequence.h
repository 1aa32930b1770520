// The download sequence: identify and configure the emulator, transfer the
// image with its CRC-16, verify on request, start the emulation.
#pragma once

#include "cli/params.h"
#include "image/image_buffer.h"
#include "link/link_result.h"

namespace rompush {

class ClComport;

// 0 when the emulation was started; otherwise a link result code or
// kDownloadAbortResult (cli/exit_status.h). Opens the platform's serial port.
LinkResult RunDownloadSequence(const SGeneralParams& generalParams, const TByteDynArray& image);

// The same over a link the caller made (any serial back end). The sequence
// hands it the settings, opens and closes it; the caller destroys it.
LinkResult RunDownloadSequence(ClComport& link, const SGeneralParams& generalParams,
                               const TByteDynArray& image);

}  // namespace rompush
