/*
 * Fixes the exact characters that the command builders and hex formatting produce. Multi-character
 * commands are a letter or sign followed by an argument padded to a minimum width, and the
 * single-character ones are compared as constants. A change in any of these texts changes what
 * goes to the emulator.
 */
#include <gtest/gtest.h>

#include <string>

#include "emulator/command_texts.h"
#include "emulator/hex_format.h"

namespace rompush {
namespace {

TEST(CommandTexts, ArgumentsHaveTheirWidthsAndAreNeverCut) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The widths are minimums: 0x12345 needs five digits and gives R12345, and relay 123 gives X123.
  // Relay values are decimal, while addresses, sizes, CRC and reset time are upper-case hex.
  const Case cases[] = {
      {SramBankCommand(1), "M1"},
      {SramBankCommand(2), "M2"},
      {MirrorBankCommand(1), "I1"},
      {MirrorBankCommand(2), "I2"},
      {EpromTypeCommand(1), "E1"},
      {EpromTypeCommand(6), "E6"},
      {ResetTimeCommand(10), "R000A"},
      {ResetTimeCommand(50), "R0032"},
      {ResetTimeCommand(500), "R01F4"},
      {ResetTimeCommand(0x12345), "R12345"},
      {RelayCommand(0), "X00"},
      {RelayCommand(5), "X05"},
      {RelayCommand(7), "X07"},
      {RelayCommand(31), "X31"},
      {RelayCommand(123), "X123"},
      {StartAddressCommand(0), "#00000000"},
      {StartAddressCommand(0xFFFFFFFF), "#FFFFFFFF"},
      {StartAddressCommand(0xABCDEF), "#00ABCDEF"},
      {SizeCommand(1), "S00000001"},
      {SizeCommand(65536), "S00010000"},
      {CrcCommand(0), "&0000"},
      {CrcCommand(0xBB3D), "&BB3D"},
      {JumpCommand(0), "J00000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(CommandTexts, SingleCharacterCommands) {
  EXPECT_EQ(kOpenCommand, 'D');
  EXPECT_EQ(kFirmwareQueryDownload, '1');
  EXPECT_EQ(kFirmwareQueryCommand, '2');
  EXPECT_EQ(kCrystalTypeQuery, 'Q');
  EXPECT_EQ(kStatusQuery, 'U');
  EXPECT_EQ(kBlockTransferCommand, 'W');
  EXPECT_EQ(kCharTransferCommand, ':');
  EXPECT_EQ(kVerifyCommand, 'V');
}

TEST(HexFormat, UpperCasePaddedAndWideValues) {
  EXPECT_EQ(FormatHex(0, 1), "0");
  EXPECT_EQ(FormatHex(0, 8), "00000000");
  EXPECT_EQ(FormatHex(0xabcdef, 4), "ABCDEF");
  // Values beyond 32 bits keep all their digits: 2^32 needs nine although eight are asked for.
  EXPECT_EQ(FormatHex(0x100000000ull, 8), "100000000");
  EXPECT_EQ(FormatHex(~0ull, 8), "FFFFFFFFFFFFFFFF");
  for (unsigned b = 0; b < 256; ++b) {
    // The length is given explicitly, so the comparison does not depend on a terminating NUL after
    // the two digits.
    EXPECT_EQ(std::string(HexPair(static_cast<unsigned char>(b)), 2), FormatHex(b, 2));
  }
}

}  // namespace
}  // namespace rompush
