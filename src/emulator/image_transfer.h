// Sending the image after "W" (data blocks, one ACK each) or ":" (two hex
// digits per byte, one ACK per digit), with the count of bytes handed to the
// link and confirmed.
#pragma once

#include <cstdint>

#include "image/image_buffer.h"
#include "link/link_outcome.h"

namespace rompush {

class EmulatorLink;
class ProgressLine;

struct TransferTally {
  // Bytes handed to the link, those of a block or byte whose confirmation
  // failed included.
  std::int32_t ByteCount = 0;
  // Bytes of the blocks or bytes the emulator confirmed.
  std::int32_t ConfirmedBytes = 0;
  // The progress line told of every confirmed block or byte; none when null.
  ProgressLine* Line = nullptr;
};

// Both end at the first confirmation that is not ACK and return its code.
// address is the first byte's, for the trace of the line.
LinkOutcome SendImageBlocks(EmulatorLink& link, const SparseImageBuffer& image,
                           TransferTally& progress, std::uint32_t address);
LinkOutcome SendImageChars(EmulatorLink& link, const SparseImageBuffer& image,
                          TransferTally& progress, std::uint32_t address);

}  // namespace rompush
