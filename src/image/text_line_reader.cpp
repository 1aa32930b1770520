#include "image/text_line_reader.h"

#include <cerrno>
#include <cstring>

#include "base/file_open.h"

namespace rompush {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
// A piece needs at most one raw byte more than its length: the CR of a final
// "\r\n". Keeping this much in the buffer lets a piece be found in one scan.
constexpr std::size_t kLookahead = kLinePieceMax + 2;
constexpr char kCtrlZ = '\x1A';

}  // namespace

bool TextLineReader::Open(const std::string& fileName) {
  if (file_ || fileName.empty()) {
    return false;
  }
  file_ = std::make_unique<ImageFile>(fileName);
  if (!file_->IsOpen()) {
    return false;
  }
  buffer_.reset(new char[kBufferSize]);  // no need to clear it
  return true;
}

bool TextLineReader::Fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (!ended_ && end_ < kLookahead) {
    const std::int64_t n = ReadFileAt(file_->Descriptor(), buffer_.get() + end_, kBufferSize - end_, -1);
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

bool TextLineReader::NextPiece(std::string_view& piece) {
  if (!file_ || !file_->IsOpen()) {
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
  const std::size_t window = available < kLinePieceMax + 1 ? available : kLinePieceMax + 1;
  char* lf = static_cast<char*>(std::memchr(start, '\n', window));
  if (lf != nullptr) {
    const std::size_t raw = static_cast<std::size_t>(lf - start) + 1;
    const bool crlf = raw >= 2 && lf[-1] == '\r';
    const std::size_t length = crlf ? raw - 1 : raw;
    if (length <= kLinePieceMax) {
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
  const std::size_t length = available < kLinePieceMax ? available : kLinePieceMax;
  piece = std::string_view(start, length);
  begin_ += length;
  return true;
}

}  // namespace rompush
