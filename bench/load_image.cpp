// Loads an image file the way rompush's download mode does (the loader
// chosen by the file's extension), and exits: the loading step alone, as a
// whole process, for the loading benchmark.
//   load_image FILE [OUT.bin]
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "image/image_buffer.h"
#include "image/image_formats.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: load_image FILE [OUT.bin]\n");
    return 2;
  }
  const rompush::ImageSource source{argv[1], 0};
  rompush::LoadedImage loaded;
  rompush::SparseImageBuffer image;
  rompush::Transcript said;  // the loader's report lines are not shown
  const int result =
      rompush::ImageFormatFor(source.FileName).Load(source, image, loaded, said) == rompush::kNoError
          ? 0
          : 1;
  if (result == 0 && argc == 3) {
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
      return 1;
    }
    unsigned char piece[65536];
    for (std::int32_t at = 0; at < image.Length(); at += static_cast<std::int32_t>(sizeof piece)) {
      const std::size_t count = std::min<std::size_t>(sizeof piece, image.Length() - at);
      image.Read(at, piece, count);
      std::fwrite(piece, 1, count, out);
    }
    std::fclose(out);
  }
  std::fprintf(stderr, "load address 0x%08X, %d bytes\n", loaded.LoadAddress, image.Length());
  return result;
}
