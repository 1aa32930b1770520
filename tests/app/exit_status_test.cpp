#include "app/exit_status.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "link/link_result.h"

namespace rompush {
namespace {

TEST(ExitStatus, TableOfResults) {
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
    EXPECT_EQ(ExitStatusFor({c.source, c.code}), c.expected)
        << "source " << static_cast<int>(c.source) << " code 0x" << std::hex << c.code;
  }
}

}  // namespace
}  // namespace rompush
