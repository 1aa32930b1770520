// Reads an Intel HEX file as the original text-mode stream delivered it:
// "\r\n" reads as one "\n", a Ctrl-Z byte (0x1A) ends the file, and lines come
// in pieces of at most 529 characters, the line end included. The file is
// streamed through one fixed buffer; a piece stays valid until the next call.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace rompush {

inline constexpr std::size_t kHexPieceMax = 529;

class HexLineReader {
 public:
  HexLineReader() = default;
  ~HexLineReader();
  HexLineReader(const HexLineReader&) = delete;
  HexLineReader& operator=(const HexLineReader&) = delete;

  // Opens a regular file (or anything but a directory) for reading.
  [[nodiscard]] bool Open(const std::string& fileName);

  // The next piece of at most kHexPieceMax characters, never empty. False at
  // the end of the text: end of file, a Ctrl-Z byte or a read error.
  [[nodiscard]] bool NextPiece(std::string_view& piece);

  // True when the text ended because a read failed.
  bool ReadFailed() const { return readFailed_; }

 private:
  bool Fill();

  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // first unread byte
  std::size_t end_ = 0;    // one past the last byte read
  bool ended_ = false;     // no more bytes will be read from the file
  bool readFailed_ = false;
};

}  // namespace rompush
