// Port names and system texts on Windows.
#include <gtest/gtest.h>

#include "link/port_name.h"
#include "link/system_error_text.h"

namespace rompush {
namespace {

// Case and leading zeros are normalized, so COM007 gives COM7; a name that is not COM with a
// number from 1 up gives an empty path.
TEST(PortDevicePathWindows, AnyComNumberThroughTheDeviceNamespace) {
  EXPECT_EQ(PortDevicePath("COM1"), "\\\\.\\COM1");
  EXPECT_EQ(PortDevicePath("com10"), "\\\\.\\COM10");
  EXPECT_EQ(PortDevicePath("Com256"), "\\\\.\\COM256");
  EXPECT_EQ(PortDevicePath("COM007"), "\\\\.\\COM7");
  for (const char* name : {"COM0", "COM", "COM1X", "PTS3", "TTYUSB0", "", "LPT1"}) {
    EXPECT_EQ(PortDevicePath(name), "") << name;
  }
}

TEST(ComportExistsWindows, UnlistedAndMalformedNamesAreAbsent) {
  // COM255 is well formed, so it is absent only as long as the machine has no such port.
  for (const char* name : {"COM255", "COM0", "NOPE", "", "COM12345"}) {
    EXPECT_FALSE(ComportExists(name)) << name;
  }
}

TEST(SystemErrorTextWindows, SystemTextWithoutLineEnd) {
  const std::string text = SystemErrorText(2);  // ERROR_FILE_NOT_FOUND
  // back() on an empty string is undefined, so the test must stop here.
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_NE(text.back(), ' ');
}

}  // namespace
}  // namespace rompush
