// Hex arguments on the wire: upper case, zero-padded to their width, never
// cut. The usual values are pinned by the sequence tests (the bytes written
// for each command); these are the edges they do not reach.
#include <gtest/gtest.h>

#include <string>

#include "emulator/command_texts.h"
#include "emulator/hex_format.h"
#include "support/report_text.h"

namespace rompush {
namespace {

TEST(HexFormat, UpperCasePaddedAndWideValues) {
  EXPECT_EQ(FormatHex(0, 1), "0");
  EXPECT_EQ(FormatHex(0, 8), "00000000");
  EXPECT_EQ(FormatHex(0xabcdef, 4), "ABCDEF");
  EXPECT_EQ(FormatHex(0x100000000ull, 8), "100000000");
  EXPECT_EQ(FormatHex(~0ull, 8), "FFFFFFFFFFFFFFFF");
  for (unsigned b = 0; b < 256; ++b) {
    EXPECT_EQ(std::string(HexPair(static_cast<unsigned char>(b)), 2), test::Hex(b, 2));
  }
}

TEST(CommandTexts, ArgumentsBeyondTheirWidthAreNeverCut) {
  EXPECT_EQ(ResetTimeCommand(0x12345), "R12345");
  EXPECT_EQ(RelayCommand(123), "X123");
  EXPECT_EQ(RelayCommand(7), "X07");
  EXPECT_EQ(StartAddressCommand(0xFFFFFFFF), "#FFFFFFFF");
  EXPECT_EQ(CrcCommand(0), "&0000");
}

}  // namespace
}  // namespace rompush
