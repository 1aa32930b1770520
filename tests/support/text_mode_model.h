// A plain model of how the text-mode stream hands out the lines of an Intel
// HEX file: the text ends at the first Ctrl-Z, "\r\n" reads as "\n", and each
// read returns at most 529 characters up to and including a line end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rompush::test {

inline std::vector<std::string> TextModePieces(std::string_view raw) {
  const std::size_t stop = raw.find('\x1A');
  if (stop != std::string_view::npos) {
    raw = raw.substr(0, stop);
  }
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
      continue;
    }
    text += raw[i];
  }
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : text) {
    piece += c;
    if (c == '\n' || piece.size() == 529) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) {
    pieces.push_back(piece);
  }
  return pieces;
}

}  // namespace rompush::test
