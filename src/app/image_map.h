// The image preview of --map: where the loaded image puts its data, which
// EPROM type holds it, and the CRC-16 a download would send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/transcript.h"
#include "image/byte_lanes.h"
#include "image/image_buffer.h"
#include "image/image_loaders.h"
#include "link/port_spec.h"

namespace rompush {

// "0x00001000 to 0x000017FF" and "2048 bytes" ("1 byte"): the map's words
// for addresses and sizes, in text and picture alike.
std::string MapRange(std::uint64_t first, std::uint64_t length);
std::string MapBytes(std::uint64_t count);

// Boxed lines: load address and size, every run of data and every gap the
// download fills with 0xFF, the smallest EPROM type (without byte lanes),
// the CRC-16; then for each lane shown (none when N is 1) its addresses,
// size and CRC-16 as a download of that lane would send them, its smallest
// EPROM type, and the port it would go to when ports names one per lane;
// after several lanes, the one -E that holds every lane. False (after an
// error line) when a lane cannot be held. imageCrc: the whole image's CRC
// when the caller has it already (it is taken once).
[[nodiscard]] bool SayImageMap(Transcript& said, const SparseImageBuffer& image,
                               const LoadedImage& loaded, const ByteLanes& lanes = {},
                               const PortList& ports = {},
                               std::optional<std::uint16_t> imageCrc = {});

}  // namespace rompush
