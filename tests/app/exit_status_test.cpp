#include "app/exit_status.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "link/link_result.h"

namespace rompush {
namespace {

TEST(ExitStatus, PosixTableOfResults) {
  struct Case {
    ResultSource source;
    std::uint32_t code;
    int expected;
  };
  const Case cases[] = {
      {ResultSource::Validation, 0, 0},
      {ResultSource::Loader, 0, 0},
      {ResultSource::Sequence, 0, 0},
      {ResultSource::Validation, 1, 1},
      {ResultSource::Validation, 12, 12},
      {ResultSource::Validation, 99, 99},
      {ResultSource::Validation, 100, 99},
      {ResultSource::Validation, 256, 99},  // would be 0 in 8 bits
      {ResultSource::Loader, 1, 1},
      {ResultSource::Loader, 16, 1},
      {ResultSource::Abort, kDownloadAbortResult, 100},
      // A system error numbered 100 (ENETDOWN) is a system error, not an abort.
      {ResultSource::Sequence, static_cast<std::uint32_t>(ENETDOWN), 120},
      {ResultSource::Sequence, COMPORT_NO_CLASS, 200},
      {ResultSource::Sequence, COMPORT_OPEN_FAILED, 201},
      {ResultSource::Sequence, COMPORT_CLOSE_FAILED, 202},
      {ResultSource::Sequence, COMPORT_ACK_TIMEOUT, 210},
      {ResultSource::Sequence, COMPORT_NACK, 211},
      {ResultSource::Sequence, COMPORT_OTHER_CHAR, 212},
      {ResultSource::Sequence, COMPORT_QUERY_FAILED, 213},
      {ResultSource::Sequence, 0x60200000, 255},
      {ResultSource::Sequence, 0x60200203, 255},
      {ResultSource::Sequence, 0x602FFFFF, 255},
      {ResultSource::Sequence, static_cast<std::uint32_t>(EIO), 120},
      {ResultSource::Sequence, static_cast<std::uint32_t>(ENOENT), 120},
      {ResultSource::Sequence, 256, 120},  // a system error never wraps to 0
      {ResultSource::Sequence, 0xFFFFFFFF, 120},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PosixExitStatusFor({c.source, c.code}), c.expected)
        << "source " << static_cast<int>(c.source) << " code 0x" << std::hex << c.code;
  }
}

// Windows hands the result itself to a batch file's %ERRORLEVEL%.
TEST(ExitStatus, WindowsTableOfResults) {
  struct Case {
    ResultSource source;
    std::uint32_t code;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {ResultSource::Validation, 0, 0},
      {ResultSource::Sequence, 0, 0},
      {ResultSource::Validation, 3, 3},
      {ResultSource::Validation, 256, 256},  // the whole count, no cap
      {ResultSource::Loader, 16, 1},
      {ResultSource::Abort, kDownloadAbortResult, 100},
      {ResultSource::Sequence, 100, 100},  // a system error code 100 stays itself
      {ResultSource::Sequence, COMPORT_OPEN_FAILED, COMPORT_OPEN_FAILED},
      {ResultSource::Sequence, COMPORT_QUERY_FAILED, COMPORT_QUERY_FAILED},
      {ResultSource::Sequence, 0x602FFFFF, 0x602FFFFF},
      {ResultSource::Sequence, 2, 2},        // ERROR_FILE_NOT_FOUND
      {ResultSource::Sequence, 1167, 1167},  // ERROR_DEVICE_NOT_CONNECTED
      {ResultSource::Sequence, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(WindowsExitStatusFor({c.source, c.code})), c.expected)
        << "source " << static_cast<int>(c.source) << " code 0x" << std::hex << c.code;
  }
}

#ifdef _WIN32
TEST(ExitStatus, PlatformUsesWindowsTable) {
  EXPECT_EQ(static_cast<std::uint32_t>(ExitStatusFor({ResultSource::Sequence, COMPORT_NACK})),
            COMPORT_NACK);
}
#else
TEST(ExitStatus, PlatformUsesPosixTable) {
  EXPECT_EQ(ExitStatusFor({ResultSource::Sequence, COMPORT_NACK}), 211);
}
#endif

}  // namespace
}  // namespace rompush
