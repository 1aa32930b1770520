// The image map as a picture (--map FILE --map-svg OUT.svg, and the page of
// --serve): the EPROM type's address window with the runs of data and the
// gaps the download fills with 0xFF, what does not fit, and the byte lanes
// side by side. Made from the same runs as the text map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/byte_lanes.h"
#include "image/image_loaders.h"

namespace rompush {

// One band of the picture: the whole image, or one byte lane.
struct MapBand {
  int Lane = -1;               // -1: the whole image
  std::uint64_t First = 0;     // its first address (a lane's: A div N)
  std::uint64_t Size = 0;      // from the first to the last address
  std::vector<DataRun> Runs;   // in its own addresses
  int SmallestType = 0;        // -E that holds it; 0: none
};

// The bands a picture shows: the image, or each lane that lanes includes
// when lanes.Count > 1.
std::vector<MapBand> MapBands(const LoadedImage& loaded, std::uint64_t size,
                              const ByteLanes& lanes);

// The SVG document. epromType: the window drawn (-E, 1 to 6); 0 draws the
// smallest type that holds every band (the largest type when none does).
std::string ImageMapSvg(const LoadedImage& loaded, std::uint64_t size, const ByteLanes& lanes,
                        int epromType = 0);

}  // namespace rompush
