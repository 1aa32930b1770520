// The loaders that fill the image buffer and give its load address. Each
// says its own lines ("Extract the ... file ...", "ok" or its error report)
// to the transcript it is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/transcript.h"
#include "image/image_buffer.h"
#include "image/image_error.h"

namespace rompush {

// Where an image comes from.
struct ImageSource {
  std::string FileName;
  // Target address of the first byte of a raw binary file (-O); the other
  // formats carry their addresses.
  std::uint32_t BinaryStartAddress = 0;
};

// Target addresses First .. First + Length - 1 hold bytes of the file; the
// image between runs is filled with 0xFF.
struct DataRun {
  std::uint32_t First = 0;
  std::uint32_t Length = 0;
};

// What a loader found besides the bytes.
struct LoadedImage {
  std::uint32_t LoadAddress = 0;
  // The runs of data in ascending address order, neither adjacent nor
  // overlapping (see image/data_runs.h).
  std::vector<DataRun> Runs;
};

// All loaders: kNoError when loaded, otherwise the reader's error (the file
// could not be opened, held or read); the report lines of either went to said.
using ImageLoader = ImageError (*)(const ImageSource& source, SparseImageBuffer& image,
                                   LoadedImage& loaded, Transcript& said);

ImageError LoadBinaryFile(const ImageSource& source, SparseImageBuffer& image,
                          LoadedImage& loaded, Transcript& said);
ImageError LoadElfFile(const ImageSource& source, SparseImageBuffer& image, LoadedImage& loaded,
                       Transcript& said);
ImageError LoadIntelHexFile(const ImageSource& source, SparseImageBuffer& image,
                            LoadedImage& loaded, Transcript& said);
ImageError LoadSRecordFile(const ImageSource& source, SparseImageBuffer& image,
                           LoadedImage& loaded, Transcript& said);

}  // namespace rompush
