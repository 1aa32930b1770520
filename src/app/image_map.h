// The image preview of --map: where the loaded image puts its data, which
// EPROM type holds it, and the CRC-16 a download would send.
#pragma once

#include "image/image_buffer.h"
#include "image/image_loaders.h"

namespace rompush {

// The byte lanes to show: none when Count is 1; all of them, or only Only.
struct MapLanes {
  int Count = 1;
  int Only = -1;
};

// Boxed lines: load address and size, every run of data and every gap the
// download fills with 0xFF, the smallest EPROM type, the CRC-16; then for
// each lane shown its addresses, size and CRC-16 as a download of that lane
// would send them. False (after an error line) when a lane cannot be held.
[[nodiscard]] bool PrintImageMap(const SparseImageBuffer& image, const LoadedImage& loaded,
                                 MapLanes lanes = {});

}  // namespace rompush
