#include "app/image_map.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "emulator/crc16.h"
#include "emulator/eprom_types.h"
#include "emulator/hex_format.h"
#include "image/byte_lanes.h"

namespace rompush {
namespace {

constexpr int kLargestEpromType = 6;

std::string Range(std::uint64_t first, std::uint64_t length) {
  return "0x" + FormatHex(first, 8) + " to 0x" + FormatHex(first + length - 1, 8);
}

std::string Bytes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

void PrintGap(std::uint64_t first, std::uint64_t end) {
  if (end > first) {
    PrintBoxedLine("Gap  " + Range(first, end - first) + "  " + Bytes(end - first) +
                   ", filled with 0xFF");
  }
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
  return std::string(eprom->Name) + ", " + Bytes(static_cast<std::uint64_t>(eprom->Capacity));
}

// Returns the type it shows (0: none holds the data).
int PrintEpromLine(std::int32_t length) {
  const int type = SmallestEpromType(length);
  if (type != 0) {
    PrintBoxedLine("Smallest EPROM type: -E:" + std::to_string(type) + " (" + EpromName(type) +
                   ")");
  } else {
    const EpromTypeRow* largest = FindEpromType(kLargestEpromType);
    PrintBoxedLine("Too big for every EPROM type: the " + std::string(largest->Name) + " holds " +
                   Bytes(static_cast<std::uint64_t>(largest->Capacity)));
  }
  return type;
}

// A download of several lanes sends one -E to all of them: the type of the
// largest lane.
void PrintLanesEpromLine(int type) {
  if (type == 0) {
    PrintBoxedLine("No EPROM type holds every lane");
  } else {
    PrintBoxedLine("Every lane fits -E:" + std::to_string(type) + " (" + EpromName(type) +
                   "): give -E:" + std::to_string(type));
  }
}

std::uint16_t ImageCrc(const SparseImageBuffer& image) {
  std::uint16_t crc = kCrc16Initial;
  unsigned char chunk[4096];
  for (std::int32_t offset = 0; offset < image.Length();) {
    // The gaps of a sparse image are taken whole, not byte by byte.
    unsigned char value = 0;
    if (const std::int32_t uniform = image.UniformBytesAt(offset, value); uniform > 0) {
      crc = UpdateCrc16Repeated(crc, value, static_cast<std::uint64_t>(uniform));
      offset += uniform;
      continue;
    }
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::int32_t>(image.Length() - offset, sizeof chunk));
    image.Read(offset, chunk, count);
    for (std::size_t k = 0; k < count; ++k) {
      crc = UpdateCrc16(crc, chunk[k]);
    }
    offset += static_cast<std::int32_t>(count);
  }
  return crc;
}

// Returns the lane's smallest EPROM type (0: none holds it), -1 when the lane
// cannot be held.
int PrintLane(const SparseImageBuffer& image, std::uint32_t loadAddress, int count, int lane) {
  SparseImageBuffer laneImage;
  std::uint32_t laneAddress = 0;
  PrintBoxedLine(ByteLaneLine(count, lane));
  if (!ExtractByteLane(image, loadAddress, count, lane, laneImage, laneAddress)) {
    PrintBoxedLine("Error: the byte lane could not be held in memory !");
    return -1;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(laneImage.Length());
  if (size == 0) {
    PrintBoxedLine("Lane: no data");
  } else {
    PrintBoxedLine("Lane " + Range(laneAddress, size) + "  " + Bytes(size) +
                   ", CRC16: " + FormatHex(ImageCrc(laneImage), 4));
  }
  return PrintEpromLine(laneImage.Length());
}

}  // namespace

bool PrintImageMap(const SparseImageBuffer& image, const LoadedImage& loaded,
                   const ByteLanes& lanes, const PortList& ports) {
  const std::uint64_t load = loaded.LoadAddress;
  const std::uint64_t size = static_cast<std::uint64_t>(image.Length());
  PrintBoxedLine("Image map");
  PrintBoxedLine("Load address 0x" + FormatHex(load, 8) + ", size " + Bytes(size) + " (0x" +
                 FormatHex(size, 8) + ")");
  if (loaded.Runs.empty()) {
    PrintBoxedLine("No data");
  }
  std::uint64_t at = load;
  for (const DataRun& run : loaded.Runs) {
    PrintGap(at, run.First);
    PrintBoxedLine("Data " + Range(run.First, run.Length) + "  " + Bytes(run.Length));
    at = std::uint64_t{run.First} + run.Length;
  }
  PrintGap(at, load + size);
  // With byte lanes each lane goes to an EPROM of its own: the type is told
  // per lane, not for the whole image.
  if (lanes.Count == 1) {
    PrintEpromLine(image.Length());
  }
  PrintBoxedLine("CRC16: " + FormatHex(ImageCrc(image), 4));
  bool held = true;
  int shown = 0;
  int largestType = 1;  // 0 once a lane fits no type
  for (int k = 0; k < lanes.Count && lanes.Count > 1 && held; ++k) {
    if (!lanes.Includes(k)) {
      continue;
    }
    const int type = PrintLane(image, loaded.LoadAddress, lanes.Count, k);
    held = type >= 0;
    if (held && ports.size() == static_cast<std::size_t>(lanes.Count)) {
      PrintBoxedLine("Port " + ports[static_cast<std::size_t>(k)].Text);
    }
    ++shown;
    largestType = type == 0 || largestType == 0 ? 0 : std::max(largestType, type);
  }
  if (held && shown > 1) {
    PrintLanesEpromLine(largestType);
  }
  PrintStarLine();
  return held;
}

}  // namespace rompush
