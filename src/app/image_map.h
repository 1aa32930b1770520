// The image preview of --map: where the loaded image puts its data, which
// EPROM type holds it, and the CRC-16 a download would send.
#pragma once

#include "image/image_buffer.h"
#include "image/image_loaders.h"

namespace rompush {

// Boxed lines: load address and size, every run of data and every gap the
// download fills with 0xFF, the smallest EPROM type, the CRC-16.
void PrintImageMap(const TByteDynArray& image, const SLoadedImage& loaded);

}  // namespace rompush
