// Byte lanes: a 16- or 32-bit target reads its program from two or four
// 8-bit memories side by side. Lane K of N holds the bytes whose address A
// has A mod N = K, each at A div N.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/image_buffer.h"

namespace rompush {

// The byte lanes of a run: how many, and which of them it means.
struct ByteLanes {
  int Count = 1;            // N: 1, 2 or 4
  std::optional<int> Lane;  // K (0 ... N-1): lane K alone; empty: every lane
  bool Includes(int k) const { return !Lane || *Lane == k; }
};

// Fills laneImage with lane K (lane) of N (count) of image (loaded at loadAddress) and sets
// laneAddress to its first address. The lane image covers A div N from the
// image's first to its last address; a position that no byte of the lane
// reaches (only at the two ends) is 0xFF. The lane holds only the bytes that
// come from the image's data: where the image reads as 0xFF without holding
// bytes, so does the lane. Returns false, the lane image empty, when its
// memory cannot be had.
[[nodiscard]] bool ExtractByteLane(const SparseImageBuffer& image, std::uint32_t loadAddress,
                                   int count, int lane, SparseImageBuffer& laneImage,
                                   std::uint32_t& laneAddress);

// "Byte lane 0 of 2 (addresses 0, 2, 4, ...)".
std::string ByteLaneLine(int count, int lane);

}  // namespace rompush
