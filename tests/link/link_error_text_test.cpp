// Texts of the link outcomes and the report lines, byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "link/link_error_text.h"
#include "link/system_error_text.h"
#include "support/platform_expectations.h"

namespace rompush {
namespace {

// A code without a text gets a fixed placeholder here, never an empty string; SystemErrorText
// below does the opposite.
TEST(LinkCodeText, KnownCodesHaveTheirTextOthersNone) {
  struct Case {
    std::uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {COMPORT_NACK.Number(), "Receive NACK."},
      {0x60200013, "Found invalid checksum."},  // a code of the driver's own range
      // COMPORT_QUERY_FAILED has no text of its own.
      {COMPORT_QUERY_FAILED.Number(), "Text not supported"},
      {0x60200014, "Text not supported"},
      {0x602FFFFF, "Text not supported"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinkCodeText(c.code), c.text) << std::hex << c.code;
  }
}

TEST(SystemErrorText, SystemTextWithoutLineEndOrEmpty) {
  // Guards the comparison that follows: without it, an empty text on both sides would pass as a
  // match.
  ASSERT_GT(test::TextOfSystemError5().size(), 5u);
  EXPECT_EQ(SystemErrorText(5), test::TextOfSystemError5());
  // The numbers run from a small one to the top of the 32-bit range; the last two turn negative
  // when read as a signed 32-bit int.
  for (std::uint32_t unknown : {4095u, 0x60300000u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(SystemErrorText(unknown), "") << unknown;
  }
}

TEST(ErrorLine, AsReportedForEachCase) {
  // Both makers take a bare number, so the kind of error has to travel in the outcome: 0x60300000
  // lies just past 0x602FFFFF and still prints as a WIN error.
  const auto link = LinkOutcome::FromLinkCode;
  const auto system = LinkOutcome::FromSystemError;
  struct Case {
    LinkOutcome outcome;
    bool showCode;
    std::string line;
  };
  // Link codes print in hex and system errors in decimal, so 0x60300000 shows as 1613758464.
  // Without showCode the number is dropped, except for a system error that has no text: there the
  // number stays, as nothing else would identify the error.
  const Case cases[] = {
      {COMPORT_OK, true, "ok"},
      {COMPORT_OK, false, "ok"},
      {COMPORT_OPEN_FAILED, true, "Error COMPORT: [0x60200201] - Failure open COM-Port."},
      {COMPORT_ACK_TIMEOUT, true, "Error COMPORT: [0x60200210] - Timeout while receive ACK/NACK."},
      {COMPORT_NACK, true, "Error COMPORT: [0x60200211] - Receive NACK."},
      {COMPORT_NACK, false, "Error COMPORT: Receive NACK."},
      {COMPORT_OTHER_CHAR, true,
       "Error COMPORT: [0x60200212] - Receive other character as ACK/NACK."},
      {COMPORT_QUERY_FAILED, true, "Error COMPORT: [0x60200213] - Text not supported"},
      {link(0x60200013), true, "Error COMPORT: [0x60200013] - Found invalid checksum."},
      {link(0x602FFFFF), true, "Error COMPORT: [0x602FFFFF] - Text not supported"},
      {link(0x602FFFFF), false, "Error COMPORT: Text not supported"},
      // System error numbers the system has no text for, some of them close
      // to the link's range: the outcome says what they are, not their value.
      {system(0x60300000), true, "Error WIN: [1613758464] -"},
      {system(0x60300000), false, "Error WIN: [1613758464] - Text not supported"},
      {system(0x601FFFFF), true, "Error WIN: [1612709887] -"},
      {system(0x601FFFFF), false, "Error WIN: [1612709887] - Text not supported"},
      {system(0xFFFFFFFF), true, "Error WIN: [4294967295] -"},
      // System error numbers with a text.
      {system(5), true, "Error WIN: [5] - " + test::TextOfSystemError5()},
      {system(5), false, "Error WIN: " + test::TextOfSystemError5()},
#ifndef _WIN32
      {system(ENOTTY), true, "Error WIN: [25] - Inappropriate ioctl for device"},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetErrorLine(c.outcome, c.showCode), c.line)
        << std::hex << c.outcome.Number() << " " << c.showCode;
  }
}

TEST(ErrorLine, NoClassLineIs75Characters) {
  const std::string line = GetErrorLine(COMPORT_NO_CLASS, true);
  EXPECT_EQ(line, "Error COMPORT: [0x60200200] - Class ClComport not available (NULL-Pointer).");
  // Checks the expected literal too: changing the text and the literal together still fails here
  // unless the length stays 75.
  EXPECT_EQ(line.size(), 75u);
}

}  // namespace
}  // namespace rompush
