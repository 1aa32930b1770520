#include "image/image_error.h"

namespace rompush {
namespace {

const char* const kErrorTexts[] = {
    "No error!",
    "Invalid handle!",
    "Can't open file!",
    "Invalid character at start of line!",
    "Invalid count of databytes!",
    "Invalid databyte!",
    "Invalid checksum!",
    "Invalid record type!",
    "Unknown record type!",
    "Invalid address!",
    "Invalid address offset!",
    "Invalid address range!",
    "No data found in address range!",
    "Error while read/write array with parameters!",
    "Error while writing to intel-hex file!",
    "Binary file to large!",
    "Binary buffer (dynamic array) to large!",
    "Invalid record count!",
    "Not an ELF file!",
    "Unsupported ELF class (neither 32 nor 64 bits)!",
    "Unsupported ELF byte order (neither little nor big endian)!",
    "Truncated ELF header!",
    "Program header table invalid or outside the file!",
    "Segment outside the file!",
    "Segment beyond the 32-bit address range!",
    "Overlapping segments!",
    "No loadable data!",
    "Section header table invalid or outside the file!",
    "Section outside the file!",
    "Section beyond the 32-bit address range!",
    "Overlapping sections!",
    "Section header table too large (over 65536 entries)!",
    "Too many loadable segments (over 1024)!",
    "Loading stopped!",
};

}  // namespace

const char* ImageErrorText(int code) {
  constexpr int kCount = static_cast<int>(sizeof kErrorTexts / sizeof kErrorTexts[0]);
  // The count follows the table, 33 entries here, so 32 is the last code with a text and -1 or 33
  // gives nullptr.
  return code >= 0 && code < kCount ? kErrorTexts[code] : nullptr;
}

}  // namespace rompush
