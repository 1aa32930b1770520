// The report's texts as tests spell them out: boxed lines, the star line,
// hex numbers, and a byte pattern for images.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#ifdef TESTS_SOURCE_DIR
#include "support/process.h"
#endif

namespace rompush::test {

// A console line as PrintBoxedLine writes it: UTF-8 text cut at 71
// characters, padded to 71.
inline std::string Box(const std::string& text) {
  std::string cut;
  std::size_t characters = 0;
  for (const char c : text) {
    const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    if (!continuation && characters == 71) {
      break;
    }
    characters += continuation ? 0 : 1;
    cut += c;
  }
  return "* " + cut + std::string(71 - characters, ' ') + " *\n";
}

inline const std::string kStar = std::string(75, '*') + "\n";

#ifdef TESTS_SOURCE_DIR
// An expected transcript, tests/<folder>/expected/<name>; a missing or empty
// file fails the test that asked for it.
inline std::string ExpectedTranscript(const std::string& folder, const std::string& name) {
  const std::string path = std::string(TESTS_SOURCE_DIR) + "/" + folder + "/expected/" + name;
  const std::string text = ReadFileBytes(path);
  EXPECT_FALSE(text.empty()) << "missing " << path;
  return text;
}

// The help box and its closing lines as the help transcript spells them
// (tests/cli/expected/help.txt without the banner's five lines).
inline std::string HelpBox() {
  const std::string help = ReadFileBytes(std::string(TESTS_SOURCE_DIR) + "/cli/expected/help.txt");
  std::size_t at = 0;
  for (int line = 0; line < 5 && at != std::string::npos; ++line) {
    at = help.find('\n', at) + 1;
  }
  return help.substr(at);
}
#endif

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
