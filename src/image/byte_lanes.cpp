/*
 * Splits out the bytes that one of several parallel EPROMs holds: those whose target address
 * leaves the remainder lane when divided by count. Addresses are grouped into rows of count bytes,
 * each row giving one lane byte, and the work goes in chunks of rows to bound memory.
 */
#include "image/byte_lanes.h"

#include <algorithm>
#include <vector>

namespace rompush {

// Needs count of at least 1 and lane from 0 to count - 1. laneImage must be a different object
// from image, because it is emptied before image is read.
bool ExtractByteLane(const SparseImageBuffer& image, std::uint32_t loadAddress, int count, int lane,
                     SparseImageBuffer& laneImage, std::uint32_t& laneAddress) {
  const std::int64_t n = count;
  const std::int64_t k = lane;
  const std::int64_t first = loadAddress;
  laneAddress = static_cast<std::uint32_t>(first / n);
  (void)laneImage.SetLength(0);
  if (image.Length() == 0) {
    return true;
  }
  // Load address 5, 6 bytes and count 2 cover addresses 5 to 10, thus rows 2 to 5 and a lane of 4
  // bytes. Lane 1 takes 5, 7, 9 and 11.
  const std::int64_t last = first + image.Length() - 1;
  const std::int64_t laneFirst = first / n;
  const std::int64_t laneLength = last / n - laneFirst + 1;
  if (!laneImage.SetLength(static_cast<std::int32_t>(laneLength))) {
    return false;
  }
  // Source bytes are read in chunks of whole lane rows.
  constexpr std::int64_t kRowsPerChunk = 4096;
  std::vector<unsigned char> rows(static_cast<std::size_t>(kRowsPerChunk * n));
  std::vector<unsigned char> out(static_cast<std::size_t>(kRowsPerChunk));
  for (std::int64_t row = 0; row < laneLength; row += kRowsPerChunk) {
    const std::int64_t rowCount = std::min(kRowsPerChunk, laneLength - row);
    // Target addresses of this chunk: (laneFirst + row) * n ... ; clipped to the image.
    const std::int64_t chunkFirst = (laneFirst + row) * n;
    const std::int64_t chunkLast = chunkFirst + rowCount * n - 1;
    const std::int64_t from = std::max(chunkFirst, first);
    const std::int64_t to = std::min(chunkLast, last);
    // Row positions outside the image keep 0xFF, such as address 11 in that example; refilling
    // also removes the previous chunk's bytes.
    std::fill(rows.begin(), rows.end(), 0xFF);
    image.Read(static_cast<std::int32_t>(from - first), rows.data() + (from - chunkFirst),
               static_cast<std::size_t>(to - from + 1));
    for (std::int64_t r = 0; r < rowCount; ++r) {
      out[static_cast<std::size_t>(r)] = rows[static_cast<std::size_t>(r * n + k)];
    }
    laneImage.Write(static_cast<std::int32_t>(row), out.data(), static_cast<std::size_t>(rowCount));
  }
  return true;
}

std::string ByteLaneLine(int count, int lane) {
  std::string line =
      "Byte lane " + std::to_string(lane) + " of " + std::to_string(count) + " (addresses ";
  for (int i = 0; i < 3; ++i) {
    line += std::to_string(lane + i * count) + ", ";
  }
  return line + "...)";
}

}  // namespace rompush
