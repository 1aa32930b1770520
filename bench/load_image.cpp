// Loads an Intel HEX file the way rompush's download mode does, and exits:
// the loading step alone, as a whole process, for the loading benchmark.
//   load_image FILE.hex [OUT.bin]
#include <cstdio>

#include "cli/params.h"
#include "image/image_buffer.h"
#include "image/image_loaders.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: load_image FILE.hex [OUT.bin]\n");
    return 2;
  }
  rompush::SGeneralParams params;
  params.FileName = argv[1];
  rompush::TByteDynArray image;
  const int result = rompush::LoadIntelHexFile(params, image);
  if (result == 0 && argc == 3) {
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
      return 1;
    }
    std::fwrite(image.Data(), 1, static_cast<std::size_t>(image.Length()), out);
    std::fclose(out);
  }
  std::fprintf(stderr, "load address 0x%08X, %d bytes\n", params.LoadAddress, image.Length());
  return result;
}
