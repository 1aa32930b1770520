// The download sequence: identify and configure the emulator, transfer the
// image with its CRC-16, verify on request, start the emulation.
#pragma once

#include "emulator/sequence_settings.h"
#include "image/image_buffer.h"

namespace rompush {

class EmulatorLink;

// Over a link to settings.Port with settings.Line, the back end the port asks for.
DownloadOutcome RunDownloadSequence(const DownloadSettings& settings, const SparseImageBuffer& image);

// The same over a link the caller made (any serial back end, made for the
// same port and line settings). The sequence opens and closes it; the
// caller destroys it.
DownloadOutcome RunDownloadSequence(EmulatorLink& link, const DownloadSettings& settings,
                                     const SparseImageBuffer& image);

}  // namespace rompush
