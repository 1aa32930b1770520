#include "emulator/image_crc.h"

#include <algorithm>

#include "base/stop_request.h"
#include "emulator/crc16.h"

namespace rompush {

std::optional<std::uint16_t> ImageCrc16(const SparseImageBuffer& image) {
  std::uint16_t crc = kCrc16Initial;
  unsigned char chunk[4096];
  for (std::int32_t offset = 0; offset < image.Length();) {
    if (StopRequested() != 0) {
      return std::nullopt;
    }
    unsigned char value = 0;
    if (const std::int32_t uniform = image.UniformBytesAt(offset, value); uniform > 0) {
      crc = UpdateCrc16Repeated(crc, value, static_cast<std::uint64_t>(uniform));
      offset += uniform;
      continue;
    }
    // Held bytes up to the end of their stretch, so that a byte of data is
    // never read with the gap behind it.
    const std::int32_t held = image.HeldBytesAt(offset);
    const auto count = static_cast<std::size_t>(
        std::min<std::int32_t>(held > 0 ? held : image.Length() - offset, sizeof chunk));
    image.Read(offset, chunk, count);
    for (std::size_t k = 0; k < count; ++k) {
      crc = UpdateCrc16(crc, chunk[k]);
    }
    offset += static_cast<std::int32_t>(count);
  }
  return crc;
}

}  // namespace rompush
