/*
 * Names kinds through a switch without a default, so that a compiler can warn about an unhandled
 * new kind; Other leaves the switch for the final return.
 */
#include "base/file_open.h"

namespace rompush {

const char* FileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::Missing:
      return "missing";
    case FileKind::Regular:
      return "a regular file";
    case FileKind::Directory:
      return "a directory";
    case FileKind::Fifo:
      return "a FIFO";
    case FileKind::CharacterDevice:
      return "a character device";
    case FileKind::BlockDevice:
      return "a block device";
    case FileKind::Socket:
      return "a socket";
    case FileKind::Other:
      break;
  }
  return "not a regular file";
}

}  // namespace rompush
