/*
 * Turns a loaded image's data runs into an SVG document of stacked bands, one for the whole image
 * or one per byte lane shown. The bands are worked out first, in their own addresses; from their
 * sizes come the EPROM window to draw and one horizontal scale for the whole picture. A single
 * writer then collects the text as it is drawn, so shapes appended later lie on top of earlier
 * ones. Runs are expected in ascending address order, since gaps are found by walking from the end
 * of one run to the start of the next.
 */
#include "app/image_map_svg.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/image_map.h"
#include "emulator/eprom_types.h"
#include "emulator/hex_format.h"

namespace rompush {
namespace {

constexpr int kLargestSvgType = 6;
constexpr int kSvgWidth = 960;
constexpr int kSvgLeft = 16;
constexpr int kSvgPlotWidth = kSvgWidth - 2 * kSvgLeft;
constexpr int kSvgHeadHeight = 56;
// A band's lowest text sits 71 pixels below its top: 22 for the heading, 34 for the bar and 15
// down to the address labels. A smaller height would run the labels into the next band.
constexpr int kSvgBandHeight = 78;
constexpr int kSvgBarHeight = 34;
// A band draws this many runs; the rest are one rectangle that says how many.
constexpr std::size_t kSvgRunsDrawn = 2048;

// The lookup is dereferenced unchecked, so type must be one that FindEpromType knows. Callers pass
// 1 to kLargestSvgType or a type already looked up.
std::int64_t WindowBytes(int type) { return FindEpromType(type)->Capacity; }

// Returns the first type, in number order, whose capacity reaches size; that is the smallest one
// as long as capacities grow with the type number. Size 0 gives type 1, and 0 means that no type
// is large enough.
int SmallestTypeOf(std::uint64_t size) {
  for (int type = 1; type <= kLargestSvgType; ++type) {
    if (size <= static_cast<std::uint64_t>(WindowBytes(type))) {
      return type;
    }
  }
  return 0;
}

std::string SvgHex(std::uint64_t value) { return "0x" + FormatHex(value, 8); }

std::string SvgTypeText(int type) {
  return "-E:" + std::to_string(type) + " (" + FindEpromType(type)->Name + ", " +
         MapBytes(static_cast<std::uint64_t>(WindowBytes(type))) + ")";
}

// Lane k of n of the image runs, in lane addresses (A div n), adjacent
// pieces joined.
std::vector<DataRun> LaneRunsOf(const std::vector<DataRun>& runs, int n, int k) {
  std::vector<DataRun> lane;
  for (const DataRun& run : runs) {
    const std::uint64_t first = run.First;
    const std::uint64_t last = first + run.Length - 1;
    // lo is the first address of the run that belongs to lane k and hi the last. With n 2, k 1 and
    // a run from 4 to 8, lo is 5 and hi is 7, which become lane addresses 2 and 3. Adding n before
    // subtracting keeps the unsigned difference from going below zero.
    const std::uint64_t lo = first + (static_cast<std::uint64_t>(k) + n - first % n) % n;
    const std::uint64_t hi = last - (last % n + n - static_cast<std::uint64_t>(k)) % n;
    // A short run may hold no byte of this lane. For the single byte at address 0 and lane 1 of 2,
    // hi wraps around to a huge value, and it is lo > last (1 > 0) that rejects the run.
    if (run.Length == 0 || lo > last || hi < lo) {
      continue;
    }
    const auto from = static_cast<std::uint32_t>(lo / n);
    const auto length = static_cast<std::uint32_t>(hi / n - lo / n + 1);
    // Two image runs can touch once divided by n: with n 2 and lane 0, runs 0 to 2 and 4 to 4 give
    // lane addresses 0 to 1 and 2, joined into one run of 3. Only the last piece is compared,
    // which relies on ascending runs.
    if (!lane.empty() && std::uint64_t{lane.back().First} + lane.back().Length >= from) {
      const std::uint64_t end = std::max<std::uint64_t>(
          std::uint64_t{lane.back().First} + lane.back().Length, std::uint64_t{from} + length);
      lane.back().Length = static_cast<std::uint32_t>(end - lane.back().First);
    } else {
      lane.push_back({from, length});
    }
  }
  return lane;
}

// Holds the growing document and the scale that turns byte offsets into pixels. Offsets are
// relative to a band's first address, so bands with different addresses line up at the left edge.
class SvgWriter {
 public:
  // A scale of at least 1 keeps X from dividing by zero.
  SvgWriter(std::uint64_t scale) : scale_(std::max<std::uint64_t>(scale, 1)) {}

  std::string& Text() { return text_; }

  // The x of an offset into a band's window.
  double X(std::uint64_t offset) const {
    // Offset 0 lands at 16 and offset scale_ at 944, the two ends of the 928 pixel plot. The
    // product is formed in double, so large offsets cannot overflow an integer.
    return kSvgLeft + static_cast<double>(offset) * kSvgPlotWidth / static_cast<double>(scale_);
  }

  // A rectangle over offsets [from, from + length) of a band at y, of at
  // least one pixel so that a single byte shows.
  void Rect(const char* kind, const char* fill, std::uint64_t from, std::uint64_t length,
            std::uint64_t address, int y, int height, const std::string& title) {
    const double x = X(from);
    const double width = std::max(X(from + length) - x, 1.0);
    // The data attributes keep the exact address and length, which the rounded or widened pixel
    // values no longer tell.
    text_ += "<rect class=\"" + std::string(kind) + "\" data-first=\"" + SvgHex(address) +
             "\" data-length=\"" + std::to_string(length) + "\" x=\"" + Number(x) + "\" y=\"" +
             std::to_string(y) + "\" width=\"" + Number(width) + "\" height=\"" +
             std::to_string(height) + "\" fill=\"" + fill + "\"><title>" + title +
             "</title></rect>\n";
  }

  void Label(double x, int y, const std::string& words, const char* anchor = "start",
             const char* kind = "label") {
    text_ += "<text class=\"" + std::string(kind) + "\" x=\"" + Number(x) + "\" y=\"" +
             std::to_string(y) + "\" text-anchor=\"" + anchor +
             "\" font-family=\"sans-serif\" font-size=\"12\" fill=\"#222\">" + words +
             "</text>\n";
  }

 private:
  // Cuts to two decimals, then drops trailing zeros and a bare point: 480.256 becomes 480.25 and
  // 16.0 becomes 16. The point stops the stripping, so the zeros of 100 survive.
  static std::string Number(double value) {
    std::string text = std::to_string(static_cast<double>(static_cast<long long>(value * 100)) / 100);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
      text.pop_back();
    }
    return text;
  }

  std::uint64_t scale_;
  std::string text_;
};

// Paints back to front: the window, then gaps and runs, then the overflow marker, which must come
// last to stay visible over the data.
void DrawMapBand(SvgWriter& svg, const MapBand& band, int type, int top, int laneCount) {
  const std::uint64_t capacity = static_cast<std::uint64_t>(WindowBytes(type));
  const int bar = top + 22;
  std::string heading =
      band.Lane < 0 ? "Image " : "Byte lane " + std::to_string(band.Lane) + " of " +
                                     std::to_string(laneCount) + ": ";
  heading += band.Size == 0 ? "no data" : MapRange(band.First, band.Size) + ", " + MapBytes(band.Size);
  heading += band.SmallestType != 0 ? "; smallest EPROM type " + SvgTypeText(band.SmallestType)
                                    : "; too big for every EPROM type";
  svg.Label(kSvgLeft, top + 14, heading, "start", "band");
  svg.Rect("window", "#eef1f5", 0, capacity, band.First, bar, kSvgBarHeight,
           "EPROM window " + SvgTypeText(type) + ": " + MapRange(band.First, capacity));
  std::uint64_t at = band.First;
  const std::uint64_t end = band.First + band.Size;
  const std::size_t drawn = std::min(band.Runs.size(), kSvgRunsDrawn);
  // Empty spans draw nothing, so touching runs leave no one-pixel sliver between them.
  auto gap = [&](std::uint64_t from, std::uint64_t to) {
    if (to > from) {
      svg.Rect("gap", "#ffffff", from - band.First, to - from, from, bar + 4, kSvgBarHeight - 8,
               "Gap " + MapRange(from, to - from) + ", " + MapBytes(to - from) + ", filled with 0xFF");
    }
  };
  for (std::size_t k = 0; k < drawn; ++k) {
    const DataRun& run = band.Runs[k];
    gap(at, run.First);
    svg.Rect("run", "#2f6fb3", run.First - band.First, run.Length, run.First, bar, kSvgBarHeight,
             "Data " + MapRange(run.First, run.Length) + ", " + MapBytes(run.Length));
    at = std::uint64_t{run.First} + run.Length;
  }
  if (drawn < band.Runs.size()) {
    std::uint64_t bytes = 0;
    for (std::size_t k = drawn; k < band.Runs.size(); ++k) {
      bytes += band.Runs[k].Length;
    }
    // This rectangle reaches to the band's end and so also covers any gap after the last run. The
    // byte count sums data only and can be smaller than the range named beside it.
    const std::uint64_t from = band.Runs[drawn].First;
    svg.Rect("more-runs", "#7ea6d6", from - band.First, end - from, from, bar, kSvgBarHeight,
             std::to_string(band.Runs.size() - drawn) + " more runs: " + MapBytes(bytes) + " in " +
                 MapRange(from, end - from));
  } else {
    // Without any run, at is still the band's first address and the whole band becomes one gap.
    gap(at, end);
  }
  if (band.Size > capacity) {
    svg.Rect("overflow", "#d64541", capacity, band.Size - capacity, band.First + capacity,
             bar - 3, kSvgBarHeight + 6,
             "Does not fit " + SvgTypeText(type) + ": " + MapRange(band.First + capacity,
                                                             band.Size - capacity) +
                 ", " + MapBytes(band.Size - capacity));
  }
  svg.Label(kSvgLeft, bar + kSvgBarHeight + 15, SvgHex(band.First));
  // Marks the last address of the window, not of the data. When the image is larger than the
  // window, this label stands left of the plot's right edge.
  svg.Label(svg.X(capacity), bar + kSvgBarHeight + 15, SvgHex(band.First + capacity - 1), "end");
}

}  // namespace

std::vector<MapBand> MapBands(const LoadedImage& loaded, std::uint64_t size,
                              const ByteLanes& lanes) {
  std::vector<MapBand> bands;
  if (lanes.Count <= 1) {
    bands.push_back({-1, loaded.LoadAddress, size, loaded.Runs, SmallestTypeOf(size)});
    return bands;
  }
  const std::uint64_t n = static_cast<std::uint64_t>(lanes.Count);
  const std::uint64_t first = loaded.LoadAddress / n;
  // The lanes share one first address and one size, taken from the image's first and last address.
  // Load address 0 and size 5 with n 2 give 4 / 2 - 0 + 1 = 3 for both lanes. Size 0 is handled
  // apart because size - 1 would wrap.
  const std::uint64_t laneSize =
      size == 0 ? 0 : (std::uint64_t{loaded.LoadAddress} + size - 1) / n - first + 1;
  for (int k = 0; k < lanes.Count; ++k) {
    if (lanes.Includes(k)) {
      bands.push_back({k, first, laneSize, LaneRunsOf(loaded.Runs, lanes.Count, k),
                       SmallestTypeOf(laneSize)});
    }
  }
  return bands;
}

std::string ImageMapSvg(const LoadedImage& loaded, std::uint64_t size, const ByteLanes& lanes,
                        int epromType) {
  const std::vector<MapBand> bands = MapBands(loaded, size, lanes);
  int smallest = 1;  // 0 once a band fits no type
  std::uint64_t largest = 0;
  for (const MapBand& band : bands) {
    // Once 0, smallest stays 0: a later band that fits must not hide one that fits no type.
    smallest = band.SmallestType == 0 || smallest == 0 ? 0 : std::max(smallest, band.SmallestType);
    largest = std::max(largest, band.Size);
  }
  // An epromType the table does not know, 0 included, counts as not chosen.
  const bool chosen = FindEpromType(epromType) != nullptr;
  const int type = chosen ? epromType : smallest != 0 ? smallest : kLargestSvgType;
  const std::uint64_t capacity = static_cast<std::uint64_t>(WindowBytes(type));
  // Scaling to the larger of window and largest band keeps the overflow marker inside the plot.
  SvgWriter svg(std::max(capacity, largest));
  const int height = kSvgHeadHeight + static_cast<int>(bands.size()) * kSvgBandHeight;
  std::string& text = svg.Text();
  // This assigns rather than appends, so it has to come before the first Label or Rect.
  text = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"image-map\" width=\"" +
         std::to_string(kSvgWidth) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
         std::to_string(kSvgWidth) + " " + std::to_string(height) + "\" data-eprom-type=\"" +
         std::to_string(type) + "\" data-smallest-type=\"" + std::to_string(smallest) +
         "\" role=\"img\">\n<title>Image map</title>\n";
  svg.Label(kSvgLeft, 18,
            (chosen ? "EPROM window " : "EPROM window of the smallest type: ") + SvgTypeText(type),
            "start", "window-type");
  std::string fit = smallest == 0 ? "Too big for every EPROM type"
                                  : (bands.size() > 1 ? "Every lane fits " : "Smallest EPROM type: ") +
                                        SvgTypeText(smallest);
  if (largest > capacity) {
    fit += "; " + MapBytes(largest - capacity) + " beyond the window of -E:" + std::to_string(type);
  }
  svg.Label(kSvgLeft, 38, fit, "start", "fit");
  for (std::size_t k = 0; k < bands.size(); ++k) {
    // The heading needs the full lane count, not the number of bands: lane 1 of 4 shown alone is
    // still "of 4".
    DrawMapBand(svg, bands[k], type, kSvgHeadHeight + static_cast<int>(k) * kSvgBandHeight, lanes.Count);
  }
  text += "</svg>\n";
  return text;
}

}  // namespace rompush
