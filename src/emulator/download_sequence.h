// The download sequence: identify and configure the emulator, transfer the
// image with its CRC-16, verify on request, start the emulation.
#pragma once

#include "emulator/sequence_settings.h"
#include "image/image_buffer.h"

namespace rompush {

class ClComport;

// Opens the platform's serial port.
SDownloadOutcome RunDownloadSequence(const SDownloadSettings& settings, const TByteDynArray& image);

// The same over a link the caller made (any serial back end). The sequence
// hands it the settings, opens and closes it; the caller destroys it.
SDownloadOutcome RunDownloadSequence(ClComport& link, const SDownloadSettings& settings,
                                     const TByteDynArray& image);

}  // namespace rompush
