// Reads a text image file (Intel HEX, S-records) as a Windows C runtime's
// text-mode stream delivers it:
// "\r\n" reads as one "\n", a Ctrl-Z byte (0x1A) ends the file, and lines come
// in pieces of at most 529 characters, the line end included. The file is
// streamed through one fixed buffer; a piece stays valid until the next call.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "image/image_file.h"

namespace rompush {

inline constexpr std::size_t kLinePieceMax = 529;

class TextLineReader {
 public:
  TextLineReader() = default;
  TextLineReader(const TextLineReader&) = delete;
  TextLineReader& operator=(const TextLineReader&) = delete;

  // Opens a regular file for reading (see image/image_file.h).
  [[nodiscard]] bool Open(const std::string& fileName);

  // The next piece of at most kLinePieceMax characters, never empty. False at
  // the end of the text: end of file, a Ctrl-Z byte or a read error.
  [[nodiscard]] bool NextPiece(std::string_view& piece);

  // True when the text ended because a read failed.
  bool ReadFailed() const { return readFailed_; }

 private:
  bool Fill();

  std::unique_ptr<ImageFile> file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // first unread byte
  std::size_t end_ = 0;    // one past the last byte read
  bool ended_ = false;     // no more bytes will be read from the file
  bool readFailed_ = false;
};

}  // namespace rompush
