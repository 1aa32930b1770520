// The report's texts as tests spell them out: boxed lines, the star line,
// hex numbers, and a byte pattern for images.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace rompush::test {

// A console line as PrintBoxedLine writes it (ASCII texts; cut at 71).
inline std::string Box(const std::string& text) {
  const std::string cut = text.substr(0, 71);
  return "* " + cut + std::string(71 - cut.size(), ' ') + " *\n";
}

inline const std::string kStar = std::string(75, '*') + "\n";

// value in upper-case hex, zero-padded to width digits.
inline std::string Hex(unsigned long long value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llX", width, value);
  return text;
}

// size bytes of a fixed pseudo-random pattern.
inline std::vector<unsigned char> Pattern(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  unsigned value = 0x5A;
  for (unsigned char& b : bytes) {
    value = value * 1103515245u + 12345u;
    b = static_cast<unsigned char>(value >> 16);
  }
  return bytes;
}

// text without its CRs: Windows output compared with the Linux transcripts.
inline std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

}  // namespace rompush::test
