#include "app/image_map.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/lane_downloads.h"
#include "emulator/image_crc.h"
#include "emulator/eprom_types.h"
#include "emulator/hex_format.h"
#include "image/byte_lanes.h"

namespace rompush {
namespace {

constexpr int kLargestEpromType = 6;

// A map lists this many runs of data; the rest are summed up in one line.
constexpr std::size_t kRunsListed = 16;

void SayGap(Transcript& said, std::uint64_t first, std::uint64_t end) {
  if (end > first) {
    said.Boxed("Gap  " + MapRange(first, end - first) + "  " + MapBytes(end - first) +
                   ", filled with 0xFF");
  }
}

// "32752 more runs: 32752 bytes in 0x00100000 to 0x7FFFFFFF": the runs from
// the first not listed on, and the span from its first byte to the last
// run's end (the gaps between them filled with 0xFF).
void SayMoreRuns(Transcript& said, const std::vector<DataRun>& runs, std::size_t listed) {
  std::uint64_t bytes = 0;
  for (std::size_t k = listed; k < runs.size(); ++k) {
    bytes += runs[k].Length;
  }
  const std::uint64_t first = runs[listed].First;
  const std::uint64_t end = std::uint64_t{runs.back().First} + runs.back().Length;
  said.Boxed(std::to_string(runs.size() - listed) + " more runs: " + MapBytes(bytes) + " in " +
             MapRange(first, end - first));
}

// The smallest EPROM type (-E:N) that holds length bytes; 0 when none does.
int SmallestEpromType(std::int32_t length) {
  for (int type = 1; type <= kLargestEpromType; ++type) {
    if (length <= FindEpromType(type)->Capacity) {
      return type;
    }
  }
  return 0;
}

std::string EpromName(int type) {
  const EpromTypeRow* eprom = FindEpromType(type);
  return std::string(eprom->Name) + ", " + MapBytes(static_cast<std::uint64_t>(eprom->Capacity));
}

// Returns the type it shows (0: none holds the data).
int SayEpromLine(Transcript& said, std::int32_t length) {
  const int type = SmallestEpromType(length);
  if (type != 0) {
    said.Boxed("Smallest EPROM type: -E:" + std::to_string(type) + " (" + EpromName(type) +
                   ")");
  } else {
    const EpromTypeRow* largest = FindEpromType(kLargestEpromType);
    said.Boxed("Too big for every EPROM type: the " + std::string(largest->Name) + " holds " +
                   MapBytes(static_cast<std::uint64_t>(largest->Capacity)));
  }
  return type;
}

// A download of several lanes sends one -E to all of them: the type of the
// largest lane.
void SayLanesEpromLine(Transcript& said, int type) {
  if (type == 0) {
    said.Boxed("No EPROM type holds every lane");
  } else {
    said.Boxed("Every lane fits -E:" + std::to_string(type) + " (" + EpromName(type) +
                   "): give -E:" + std::to_string(type));
  }
}

// The CRC line's digits; "----" when a stop request cut the CRC short (the
// run ends as stopped right after).
std::string CrcDigits(const SparseImageBuffer& image) {
  const std::optional<std::uint16_t> crc = ImageCrc16(image);
  return crc ? FormatHex(*crc, 4) : std::string("----");
}

// Returns the lane's smallest EPROM type (0: none holds it), -1 when the lane
// cannot be held.
int SayLane(Transcript& said, const SparseImageBuffer& image, std::uint32_t loadAddress, int count,
            int lane) {
  SparseImageBuffer laneImage;
  std::uint32_t laneAddress = 0;
  said.Boxed(ByteLaneLine(count, lane));
  if (!ExtractByteLane(image, loadAddress, count, lane, laneImage, laneAddress)) {
    SayLaneNotHeld(said);
    return -1;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(laneImage.Length());
  if (size == 0) {
    said.Boxed("Lane: no data");
  } else {
    said.Boxed("Lane " + MapRange(laneAddress, size) + "  " + MapBytes(size) +
                   ", CRC16: " + CrcDigits(laneImage));
  }
  return SayEpromLine(said, laneImage.Length());
}

}  // namespace

std::string MapRange(std::uint64_t first, std::uint64_t length) {
  return "0x" + FormatHex(first, 8) + " to 0x" + FormatHex(first + length - 1, 8);
}

std::string MapBytes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

bool SayImageMap(Transcript& said, const SparseImageBuffer& image, const LoadedImage& loaded,
                 const ByteLanes& lanes, const PortList& ports,
                 std::optional<std::uint16_t> imageCrc) {
  const std::uint64_t load = loaded.LoadAddress;
  const std::uint64_t size = static_cast<std::uint64_t>(image.Length());
  said.Boxed("Image map");
  said.Boxed("Load address 0x" + FormatHex(load, 8) + ", size " + MapBytes(size) + " (0x" +
                 FormatHex(size, 8) + ")");
  if (loaded.Runs.empty()) {
    said.Boxed("No data");
  }
  std::uint64_t at = load;
  const std::size_t listed = std::min(loaded.Runs.size(), kRunsListed);
  for (std::size_t k = 0; k < listed; ++k) {
    const DataRun& run = loaded.Runs[k];
    SayGap(said, at, run.First);
    said.Boxed("Data " + MapRange(run.First, run.Length) + "  " + MapBytes(run.Length));
    at = std::uint64_t{run.First} + run.Length;
  }
  if (listed < loaded.Runs.size()) {
    SayMoreRuns(said, loaded.Runs, listed);
  } else {
    SayGap(said, at, load + size);
  }
  // With byte lanes each lane goes to an EPROM of its own: the type is told
  // per lane, not for the whole image.
  if (lanes.Count == 1) {
    SayEpromLine(said, image.Length());
  }
  said.Boxed("CRC16: " + (imageCrc ? FormatHex(*imageCrc, 4) : CrcDigits(image)));
  bool held = true;
  int shown = 0;
  int largestType = 1;  // 0 once a lane fits no type
  for (int k = 0; k < lanes.Count && lanes.Count > 1 && held; ++k) {
    if (!lanes.Includes(k)) {
      continue;
    }
    const int type = SayLane(said, image, loaded.LoadAddress, lanes.Count, k);
    held = type >= 0;
    if (held && ports.size() == static_cast<std::size_t>(lanes.Count)) {
      said.Boxed("Port " + ports[static_cast<std::size_t>(k)].Text);
    }
    ++shown;
    largestType = type == 0 || largestType == 0 ? 0 : std::max(largestType, type);
  }
  if (held && shown > 1) {
    SayLanesEpromLine(said, largestType);
  }
  said.Star();
  return held;
}

}  // namespace rompush
