// The download sequence: identify and configure the emulator, transfer the
// image with its CRC-16, verify on request, start the emulation.
#pragma once

#include "emulator/sequence_settings.h"
#include "image/image_buffer.h"

namespace rompush {

class EmulatorLink;

// Opens the platform's serial port.
DownloadOutcome RunDownloadSequence(const DownloadSettings& settings, const SparseImageBuffer& image);

// The same over a link the caller made (any serial back end). The sequence
// hands it the settings, opens and closes it; the caller destroys it.
DownloadOutcome RunDownloadSequence(EmulatorLink& link, const DownloadSettings& settings,
                                     const SparseImageBuffer& image);

}  // namespace rompush
