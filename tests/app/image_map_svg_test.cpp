// --map-svg: the picture's rectangles against the runs of the image (the
// whole image and byte lanes), its window and what does not fit; and the
// program run with --map --map-svg.
#include "app/image_map_svg.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/process.h"

namespace rompush {
namespace {

struct Rect {
  std::string Kind;
  std::string First;
  std::uint64_t Length = 0;
  std::string Title;
  bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& rect) {
  return out << rect.Kind << " " << rect.First << " +" << rect.Length << " (" << rect.Title << ")";
}

// The rectangles of kind (or of every kind but the window, empty kind) in
// document order.
std::vector<Rect> RectsOf(const std::string& svg, const std::string& kind = "") {
  std::vector<Rect> rects;
  const std::regex rect(
      "<rect class=\"([a-z-]+)\" data-first=\"(0x[0-9A-F]{8})\" data-length=\"([0-9]+)\"[^>]*>"
      "<title>([^<]*)</title></rect>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    if (kind.empty() ? m[1] != "window" : m[1] == kind) {
      rects.push_back({m[1], m[2], std::stoull(m[3]), m[4]});
    }
  }
  return rects;
}

// The demo's layout: 4 KiB of data, a 2 KiB gap, 2 KiB of data.
const LoadedImage kTwoRuns{0, {{0x0000, 0x1000}, {0x1800, 0x0800}}};

TEST(ImageMapSvg, RunsAndGapsOfTheWholeImageInTheSmallestWindow) {
  const std::string svg = ImageMapSvg(kTwoRuns, 0x2000, {});
  EXPECT_EQ(RectsOf(svg),
            (std::vector<Rect>{
                {"run", "0x00000000", 4096, "Data 0x00000000 to 0x00000FFF, 4096 bytes"},
                {"gap", "0x00001000", 2048,
                 "Gap 0x00001000 to 0x000017FF, 2048 bytes, filled with 0xFF"},
                {"run", "0x00001800", 2048, "Data 0x00001800 to 0x00001FFF, 2048 bytes"}}));
  EXPECT_EQ(RectsOf(svg, "window"),
            (std::vector<Rect>{{"window", "0x00000000", 8192,
                                "EPROM window -E:3 (2764, 8192 bytes): 0x00000000 to 0x00001FFF"}}));
  EXPECT_NE(svg.find("Smallest EPROM type: -E:3 (2764, 8192 bytes)"), std::string::npos);
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// A chosen type smaller than the image: the part past its window is marked
// as not fitting, with its addresses; the smallest type is still named.
TEST(ImageMapSvg, WhatDoesNotFitTheChosenType) {
  const LoadedImage high{0x8000, {{0x8000, 0x0100}, {0x8F00, 0x0100}}};
  const std::string svg = ImageMapSvg(high, 0x1000, {}, 1);
  const std::vector<Rect> overflow = RectsOf(svg, "overflow");
  ASSERT_EQ(overflow.size(), 1u);
  EXPECT_EQ(overflow[0], (Rect{"overflow", "0x00008800", 2048,
                               "Does not fit -E:1 (2716, 2048 bytes): 0x00008800 to 0x00008FFF, "
                               "2048 bytes"}));
  EXPECT_NE(svg.find("Smallest EPROM type: -E:2 (2732, 4096 bytes); 2048 bytes beyond the "
                     "window of -E:1"),
            std::string::npos)
      << svg;
  EXPECT_TRUE(RectsOf(ImageMapSvg(high, 0x1000, {}, 2), "overflow").empty());
  // Too big for every type: drawn in the largest window, the rest marked.
  const std::string big = ImageMapSvg({0, {{0, 0x10000}, {0x1FFFF, 1}}}, 0x20000, {});
  EXPECT_NE(big.find("Too big for every EPROM type"), std::string::npos);
  EXPECT_EQ(RectsOf(big, "overflow").at(0).First, "0x00010000");
}

// Lane K of N holds the bytes at A mod N = K, each at A div N: the runs of
// each lane side by side, in lane addresses.
TEST(ImageMapSvg, ByteLanesSideBySide) {
  // Bytes 0x0000-0x0FFF, then 0x1801-0x1FFF: lane 0 lacks the run's first byte.
  const LoadedImage image{0, {{0x0000, 0x1000}, {0x1801, 0x07FF}}};
  const std::string svg = ImageMapSvg(image, 0x2000, {2, {}});
  EXPECT_EQ(RectsOf(svg),
            (std::vector<Rect>{
                {"run", "0x00000000", 2048, "Data 0x00000000 to 0x000007FF, 2048 bytes"},
                {"gap", "0x00000800", 1025,
                 "Gap 0x00000800 to 0x00000C00, 1025 bytes, filled with 0xFF"},
                {"run", "0x00000C01", 1023, "Data 0x00000C01 to 0x00000FFF, 1023 bytes"},
                {"run", "0x00000000", 2048, "Data 0x00000000 to 0x000007FF, 2048 bytes"},
                {"gap", "0x00000800", 1024,
                 "Gap 0x00000800 to 0x00000BFF, 1024 bytes, filled with 0xFF"},
                {"run", "0x00000C00", 1024, "Data 0x00000C00 to 0x00000FFF, 1024 bytes"}}));
  EXPECT_NE(svg.find("Byte lane 0 of 2: 0x00000000 to 0x00000FFF"), std::string::npos);
  EXPECT_NE(svg.find("Byte lane 1 of 2: 0x00000000 to 0x00000FFF"), std::string::npos);
  EXPECT_NE(svg.find("Every lane fits -E:2 (2732, 4096 bytes)"), std::string::npos);
  // --lane=1: that lane alone.
  const std::string one = ImageMapSvg(image, 0x2000, {2, 1});
  EXPECT_EQ(one.find("Byte lane 0 of 2"), std::string::npos);
  EXPECT_EQ(RectsOf(one).size(), 3u);
  // Four lanes of an image that starts off a lane boundary.
  const std::vector<MapBand> four = MapBands({0x1003, {{0x1003, 5}}}, 5, {4, {}});
  ASSERT_EQ(four.size(), 4u);
  for (const MapBand& band : four) {
    SCOPED_TRACE(band.Lane);
    EXPECT_EQ(band.First, 0x400u);
    EXPECT_EQ(band.Size, 2u);
    ASSERT_EQ(band.Runs.size(), 1u);
    // 0x1003 is lane 3's at 0x400; 0x1004 to 0x1007 one byte of each at 0x401.
    EXPECT_EQ(band.Runs[0].First, band.Lane == 3 ? 0x400u : 0x401u);
    EXPECT_EQ(band.Runs[0].Length, band.Lane == 3 ? 2u : 1u);
  }
}

TEST(ImageMapSvg, EmptyImageHasNoRuns) {
  const std::string svg = ImageMapSvg({0, {}}, 0, {});
  EXPECT_TRUE(RectsOf(svg).empty());
  EXPECT_NE(svg.find("Image no data"), std::string::npos);
}

// The program: stdout is --map's alone, the picture lands in the file, -E
// picks its window, and a file that cannot be written fails the run.
TEST(MapSvgOption, WritesThePictureBesideTheTextMap) {
  test::TempDir dir;
  const std::string hex = dir.File("fw.hex");
  const std::string svg = dir.File("fw.svg");
  test::WriteFileBytes(hex, ":0400000001020304F2\n:02100000AABB89\n:00000001FF\n");
  const test::ProcessResult plain = test::RunRompush({"--map", hex});
  const test::ProcessResult drawn = test::RunRompush({"--map", hex, "--map-svg", svg, "-E:2"});
  ASSERT_TRUE(drawn.Exited);
  EXPECT_EQ(drawn.ExitStatus, 0) << drawn.Stderr;
  EXPECT_EQ(drawn.Stdout, plain.Stdout);
  const std::string picture = test::ReadFileBytes(svg);
  EXPECT_EQ(RectsOf(picture, "run").size(), 2u) << picture;
  EXPECT_NE(picture.find("data-eprom-type=\"2\""), std::string::npos);

  const test::ProcessResult refused =
      test::RunRompush({"--map", hex, "--map-svg", dir.File("no/such/dir/fw.svg")});
  ASSERT_TRUE(refused.Exited);
  EXPECT_EQ(refused.ExitStatus, 1);
  EXPECT_NE(refused.Stderr.find("rompush: cannot write the picture "), std::string::npos)
      << refused.Stderr;

  const test::ProcessResult over = test::RunRompush({"--map", hex, "--map-svg", hex});
  ASSERT_TRUE(over.Exited);
  EXPECT_EQ(over.ExitStatus, 1);
  EXPECT_NE(over.Stdout.find("Error: the picture file (--map-svg) is the image file !"),
            std::string::npos)
      << over.Stdout;
  EXPECT_EQ(test::ReadFileBytes(hex).substr(0, 5), ":0400");
}

}  // namespace
}  // namespace rompush
