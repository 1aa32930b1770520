// The two loaders that fill the image buffer and set the load address.
#pragma once

#include "cli/params.h"
#include "image/image_buffer.h"

namespace rompush {

// 0 = loaded, 1 = the file could not be opened (or held).
int LoadBinaryFile(SGeneralParams& generalParams, TByteDynArray& image);
// 0 = loaded, 1 = analysis or extraction failed.
int LoadIntelHexFile(SGeneralParams& generalParams, TByteDynArray& image);

}  // namespace rompush
