// The download sequence: identify and configure the emulator, transfer the
// image with its CRC-16, verify on request, start the emulation.
#pragma once

#include "console/transcript.h"
#include "emulator/sequence_outcome.h"
#include "emulator/sequence_settings.h"
#include "image/image_buffer.h"

namespace rompush {

class EmulatorLink;

// Over a link to settings.Port with settings.Line, the back end the port
// asks for. Every line of the report and every diagnostic goes to said, in
// order; its listener also hears the transfer's progress.
SequenceOutcome RunDownloadSequence(const DownloadSettings& settings,
                                    const SparseImageBuffer& image, Transcript& said);

// The same over a link the caller made (any serial back end, made for the
// same port and line settings). The sequence opens and closes it; the
// caller destroys it.
SequenceOutcome RunDownloadSequence(EmulatorLink& link, const DownloadSettings& settings,
                                    const SparseImageBuffer& image, Transcript& said);

}  // namespace rompush
