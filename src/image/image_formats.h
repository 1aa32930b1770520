// The image formats by file-name extension, in one table: the loader choice
// and the settings validation both read it.
#pragma once

#include <span>
#include <string_view>

#include "image/image_loaders.h"

namespace rompush {

struct ImageFormat {
  std::string_view Name;
  ImageLoader Load = nullptr;
  // A raw format holds no addresses: the user must give the start address.
  bool NeedsStartAddress = false;
  // The rule its loader follows, in the words the manual page and the README
  // use for it (a test holds them to it).
  std::string_view Rule;
};

struct ImageFormatRow {
  std::string_view Extension;  // lower case, with its dot
  ImageFormat Format;
};

// Every extension with a format of its own, and the format of any other name.
std::span<const ImageFormatRow> ImageFormatRows();
const ImageFormat& DefaultImageFormat();

// How ImageFormatForFile tells a file by its content, in the documents' words.
inline constexpr std::string_view kElfByContent = "begins with the ELF magic";
inline constexpr std::string_view kSRecordsByContent =
    "first non-blank line begins with S and a digit";

// The format for a file name, chosen by its extension (case-insensitive);
// a name that matches no row is Intel HEX. Blanks and control characters
// around the name do not count.
const ImageFormat& ImageFormatFor(std::string_view fileName);

// As ImageFormatFor, and a file that would go to the Intel HEX reader is
// looked at: one that begins with the ELF magic (0x7F 'E' 'L' 'F') is an ELF
// file, one whose first non-blank line begins with 'S' and a digit is read as
// S-records. Only a regular file is opened (never a FIFO or a device); a file
// that cannot be read is chosen by its name alone.
const ImageFormat& ImageFormatForFile(const std::string& fileName);

}  // namespace rompush
