// The CRC-16 of a whole image as the emulator checks it: the one image CRC of
// the download, the run report and the image map.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image_buffer.h"

namespace rompush {

// Every byte of the image, gaps included (read as 0xFF, or as a hole of the
// file behind it): a gap is taken whole, not byte by byte, so that the time
// follows the data and not the span. Nothing when a stop was requested
// (base/stop_request.h) before it was done.
std::optional<std::uint16_t> ImageCrc16(const SparseImageBuffer& image);

}  // namespace rompush
