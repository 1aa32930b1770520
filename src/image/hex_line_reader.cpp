#include "image/hex_line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_open.h"

namespace rompush {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
// A piece needs at most one raw byte more than its length: the CR of a final
// "\r\n". Keeping this much in the buffer lets a piece be found in one scan.
constexpr std::size_t kLookahead = kHexPieceMax + 2;
constexpr char kCtrlZ = '\x1A';

}  // namespace

HexLineReader::~HexLineReader() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool HexLineReader::Open(const std::string& fileName) {
  if (fd_ >= 0 || fileName.empty()) {
    return false;
  }
  const int fd = OpenFileDescriptorForReading(fileName);
  if (fd < 0) {
    return false;
  }
  FileStatus info;
  if (!StatusOfOpenFile(fd, info) || info.Kind == FileKind::Directory) {
    close(fd);
    return false;
  }
  fd_ = fd;
  buffer_.reset(new char[kBufferSize]);  // no need to clear it
  return true;
}

bool HexLineReader::Fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (!ended_ && end_ < kLookahead) {
    const ssize_t n = read(fd_, buffer_.get() + end_, kBufferSize - end_);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      readFailed_ = true;
      ended_ = true;
      break;
    }
    if (n == 0) {
      ended_ = true;
      break;
    }
    char* fresh = buffer_.get() + end_;
    end_ += static_cast<std::size_t>(n);
    // Nothing after a Ctrl-Z byte is part of the text.
    if (char* stop = static_cast<char*>(std::memchr(fresh, kCtrlZ, static_cast<std::size_t>(n)))) {
      end_ = static_cast<std::size_t>(stop - buffer_.get());
      ended_ = true;
    }
  }
  return end_ > begin_;
}

bool HexLineReader::NextPiece(std::string_view& piece) {
  if (fd_ < 0) {
    return false;
  }
  if (end_ - begin_ < kLookahead && !ended_) {
    Fill();
  }
  const std::size_t available = end_ - begin_;
  if (available == 0) {
    return false;
  }
  char* start = buffer_.get() + begin_;
  const std::size_t window = available < kHexPieceMax + 1 ? available : kHexPieceMax + 1;
  char* lf = static_cast<char*>(std::memchr(start, '\n', window));
  if (lf != nullptr) {
    const std::size_t raw = static_cast<std::size_t>(lf - start) + 1;
    const bool crlf = raw >= 2 && lf[-1] == '\r';
    const std::size_t length = crlf ? raw - 1 : raw;
    if (length <= kHexPieceMax) {
      if (crlf) {
        lf[-1] = '\n';
      }
      piece = std::string_view(start, length);
      begin_ += raw;
      return true;
    }
  }
  // No line end within reach: the piece runs to the end of the text or to
  // its full length. A CR here is an ordinary character (no LF follows it).
  const std::size_t length = available < kHexPieceMax ? available : kHexPieceMax;
  piece = std::string_view(start, length);
  begin_ += length;
  return true;
}

}  // namespace rompush
