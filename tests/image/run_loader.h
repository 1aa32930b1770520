// Runs one image loader on a file and keeps what it printed and produced.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_loaders.h"
#include "support/recording_sink.h"

namespace rompush::test {

struct Loaded {
  int Result = -1;
  std::string Stdout;
  std::string Image;
  std::uint32_t LoadAddress = 0;
  std::vector<std::string> Diagnostics;
};

inline Loaded RunLoader(ImageLoader loader, const std::string& path,
                        std::uint32_t binaryStart = 0) {
  const ImageSource source{path, binaryStart};
  LoadedImage found;
  found.LoadAddress = 0x5A5A5A5A;
  SparseImageBuffer image;
  EXPECT_TRUE(image.SetLength(3));  // a loader starts from an image it empties
  Loaded loaded;
  RecordingSink out;
  Transcript said;
  loaded.Result = loader(source, image, found, said) == kNoError ? 0 : 1;
  out.Render(said);
  loaded.Stdout = out.Report();
  loaded.Image.resize(static_cast<std::size_t>(image.Length()));
  image.Read(0, reinterpret_cast<unsigned char*>(loaded.Image.data()), loaded.Image.size());
  loaded.LoadAddress = found.LoadAddress;
  loaded.Diagnostics = out.Diagnostics();
  return loaded;
}

}  // namespace rompush::test
