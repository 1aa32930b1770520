#include "image/byte_lanes.h"

#include <algorithm>
#include <vector>

namespace rompush {
namespace {

// Bytes of the source read at a time where they come from its backing.
constexpr std::int64_t kBackingChunk = 64 * 1024;

// How many bytes from k on the lane needs to look at, 0 when it can pass
// over them: bytes that read as 0xFF unheld are 0xFF in the lane too, so
// the lane holds only what comes from data.
std::int64_t DataBytesAt(const SparseImageBuffer& image, std::int32_t k, std::int64_t& skip) {
  skip = 0;
  if (const std::int32_t held = image.HeldBytesAt(k); held > 0) {
    return held;
  }
  unsigned char value = 0;
  if (const std::int32_t uniform = image.UniformBytesAt(k, value); uniform > 0) {
    if (value == 0xFF) {
      skip = uniform;
      return 0;
    }
    return uniform;  // a hole of the file behind the image: its bytes are data
  }
  return std::min<std::int64_t>(kBackingChunk, image.Length() - std::int64_t{k});
}

}  // namespace

bool ExtractByteLane(const SparseImageBuffer& image, std::uint32_t loadAddress, int count, int lane,
                     SparseImageBuffer& laneImage, std::uint32_t& laneAddress) {
  const std::int64_t n = count;
  const std::int64_t first = loadAddress;
  laneAddress = static_cast<std::uint32_t>(first / n);
  (void)laneImage.SetLength(0);
  if (image.Length() == 0) {
    return true;
  }
  const std::int64_t last = first + image.Length() - 1;
  const std::int64_t laneFirst = first / n;
  if (!laneImage.SetLength(static_cast<std::int32_t>(last / n - laneFirst + 1))) {
    return false;
  }
  // Source offset k is target address first + k, lane row (first + k) / n - laneFirst.
  std::vector<unsigned char> source;
  std::vector<unsigned char> rows;
  for (std::int64_t k = 0; k < image.Length();) {
    std::int64_t skip = 0;
    const std::int64_t span =
        std::min(kBackingChunk * n, DataBytesAt(image, static_cast<std::int32_t>(k), skip));
    if (span == 0) {
      k += skip;
      continue;
    }
    // The first byte of the lane in the span, and every n-th after it.
    const std::int64_t at = k + (lane - (first + k) % n + n) % n;
    if (at < k + span) {
      source.resize(static_cast<std::size_t>(k + span - at));
      image.Read(static_cast<std::int32_t>(at), source.data(), source.size());
      rows.clear();
      for (std::size_t j = 0; j < source.size(); j += static_cast<std::size_t>(n)) {
        rows.push_back(source[j]);
      }
      laneImage.Write(static_cast<std::int32_t>((first + at) / n - laneFirst), rows.data(),
                      rows.size());
    }
    k += span;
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
