// The loaders that fill the image buffer and give its load address. Each
// prints its own lines ("Extract the ... file ...", "ok" or its error report).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_buffer.h"

namespace rompush {

// Where an image comes from.
struct SImageSource {
  std::string FileName;
  // Target address of the first byte of a raw binary file (-O); the other
  // formats carry their addresses.
  std::uint32_t BinaryStartAddress = 0;
};

// Target addresses First .. First + Length - 1 hold bytes of the file; the
// image between runs is filled with 0xFF.
struct SDataRun {
  std::uint32_t First = 0;
  std::uint32_t Length = 0;
};

// What a loader found besides the bytes.
struct SLoadedImage {
  std::uint32_t LoadAddress = 0;
  // The runs of data in ascending address order, neither adjacent nor
  // overlapping (see image/data_runs.h).
  std::vector<SDataRun> Runs;
};

// All loaders: 0 = loaded, 1 = the file could not be opened, held or read.
using ImageLoader = int (*)(const SImageSource& source, TByteDynArray& image, SLoadedImage& loaded);

int LoadBinaryFile(const SImageSource& source, TByteDynArray& image, SLoadedImage& loaded);
int LoadElfFile(const SImageSource& source, TByteDynArray& image, SLoadedImage& loaded);
int LoadIntelHexFile(const SImageSource& source, TByteDynArray& image, SLoadedImage& loaded);
int LoadSRecordFile(const SImageSource& source, TByteDynArray& image, SLoadedImage& loaded);

}  // namespace rompush
