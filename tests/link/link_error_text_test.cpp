// Texts of the link result codes and the report lines, byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "link/emulator_link.h"
#include "support/platform_expectations.h"

namespace rompush {
namespace {

TEST(ComportErrorText, KnownCodesHaveTheirTextOthersNone) {
  struct Case {
    LinkResult code;
    const char* text;
  };
  const Case cases[] = {
      {COMPORT_NACK, "Receive NACK."},
      {0x60200013, "Found invalid checksum."},  // a code of the driver's own range
      // COMPORT_QUERY_FAILED has no text of its own.
      {COMPORT_QUERY_FAILED, "Text not supported"},
      {0x60200014, "Text not supported"},
      {0x602FFFFF, "Text not supported"},
  };
  for (const Case& c : cases) {
    char buffer[256];
    std::memset(buffer, 'x', sizeof buffer);
    EmulatorLink::GetComportErrorText(buffer, sizeof buffer, c.code);
    EXPECT_STREQ(buffer, c.text) << std::hex << c.code;
  }
}

TEST(ComportErrorText, IsCutToTheBuffer) {
  char buffer[6];
  EmulatorLink::GetComportErrorText(buffer, sizeof buffer, COMPORT_NACK);
  EXPECT_STREQ(buffer, "Recei");
  char untouched = 'x';
  EmulatorLink::GetComportErrorText(&untouched, 0, COMPORT_NACK);
  EXPECT_EQ(untouched, 'x');
}

TEST(WinErrorText, SystemTextWithoutLineEndOrEmpty) {
  char buffer[256];
  EmulatorLink::GetSystemErrorText(buffer, sizeof buffer, 5);
  ASSERT_GT(test::TextOfSystemError5().size(), 5u);
  EXPECT_EQ(buffer, test::TextOfSystemError5());
  for (LinkResult unknown : {4095u, 0x60300000u, 0x80000000u, 0xFFFFFFFFu}) {
    std::memset(buffer, 'x', sizeof buffer);
    EmulatorLink::GetSystemErrorText(buffer, sizeof buffer, unknown);
    EXPECT_STREQ(buffer, "") << unknown;
  }
  char small[6];
  EmulatorLink::GetSystemErrorText(small, sizeof small, 5);
  EXPECT_EQ(small, test::TextOfSystemError5().substr(0, 5));
}

TEST(ErrorLine, AsReportedForEachCase) {
  struct Case {
    LinkResult code;
    bool showCode;
    std::string line;
  };
  const Case cases[] = {
      {0, true, "ok"},
      {0, false, "ok"},
      {0x60200201, true, "Error COMPORT: [0x60200201] - Failure open COM-Port."},
      {0x60200210, true, "Error COMPORT: [0x60200210] - Timeout while receive ACK/NACK."},
      {0x60200211, true, "Error COMPORT: [0x60200211] - Receive NACK."},
      {0x60200211, false, "Error COMPORT: Receive NACK."},
      {0x60200212, true, "Error COMPORT: [0x60200212] - Receive other character as ACK/NACK."},
      {0x60200213, true, "Error COMPORT: [0x60200213] - Text not supported"},
      {0x60200013, true, "Error COMPORT: [0x60200013] - Found invalid checksum."},
      {0x602FFFFF, true, "Error COMPORT: [0x602FFFFF] - Text not supported"},
      {0x602FFFFF, false, "Error COMPORT: Text not supported"},
      // Just outside the link's range: system error numbers the system has no text for.
      {0x60300000, true, "Error WIN: [1613758464] -"},
      {0x60300000, false, "Error WIN: [1613758464] - Text not supported"},
      {0x601FFFFF, true, "Error WIN: [1612709887] -"},
      {0x601FFFFF, false, "Error WIN: [1612709887] - Text not supported"},
      {0xFFFFFFFF, true, "Error WIN: [4294967295] -"},
      // System error numbers with a text.
      {5, true, "Error WIN: [5] - " + test::TextOfSystemError5()},
      {5, false, "Error WIN: " + test::TextOfSystemError5()},
#ifndef _WIN32
      {ENOTTY, true, "Error WIN: [25] - Inappropriate ioctl for device"},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EmulatorLink::GetErrorLine(c.code, c.showCode), c.line)
        << std::hex << c.code << " " << c.showCode;
  }
}

TEST(ErrorLine, NoClassLineIs75Characters) {
  const std::string line = EmulatorLink::GetErrorLine(COMPORT_NO_CLASS, true);
  EXPECT_EQ(line, "Error COMPORT: [0x60200200] - Class ClComport not available (NULL-Pointer).");
  EXPECT_EQ(line.size(), 75u);
}

}  // namespace
}  // namespace rompush
