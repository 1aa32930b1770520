// The image formats in one table (name, loader, extensions, content): the
// loader choice, the settings validation and the documents' checks read it.
#pragma once

#include <span>
#include <string_view>

#include "image/image_loaders.h"

namespace rompush {

// What the first bytes of a file tell, for a name that no extension places.
enum class FileContent { None, ElfMagic, SRecordLine };

// One image format: a new format is its loader and one row of the table.
struct ImageFormat {
  std::string_view Name;
  ImageLoader Load = nullptr;
  // A raw format holds no addresses: the user must give the start address.
  bool NeedsStartAddress = false;
  // The rule its loader follows, in the words the manual page and the README
  // use for it (a test holds them to it).
  std::string_view Rule;
  // The extensions it is chosen by (lower case, with the dot); none for the
  // format of any other name. The completion offers them.
  std::span<const std::string_view> Extensions;
  // A file of any other name that shows this content is of this format; and
  // that rule in the documents' words.
  FileContent Content = FileContent::None;
  std::string_view ByContent;
};

// Every format; the first is the one of a name that no row's extension
// names and whose content tells nothing else (Intel HEX).
std::span<const ImageFormat> ImageFormats();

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
