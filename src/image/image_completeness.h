// Whether an image file looks whole: a text image has its end record (Intel
// HEX type 01; S-records S7, S8 or S9) and an ELF file holds every byte its
// headers name. A file that does not may still be being written (watch mode
// waits for it); a single run loads what is there, as it always has.
#pragma once

#include <string>

namespace rompush {

enum class ImageEnd {
  Whole,        // or a format without an end (raw binary)
  NoEndRecord,  // a text image without its end record
  Truncated,    // an ELF file shorter than its headers say
};

ImageEnd ImageEndOf(const std::string& fileName);

}  // namespace rompush
