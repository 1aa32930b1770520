#include "app/exit_status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "base/stop_request.h"
#include "link/link_outcome.h"

namespace rompush {
namespace {

// A sequence's outcome as the run's result: the outcome says whether its
// number is a link code or a system error; nothing reads that from the value.
ModeResult Link(std::uint32_t code) { return ResultOf(LinkOutcome::FromLinkCode(code)); }
ModeResult System(std::uint32_t number) { return ResultOf(LinkOutcome::FromSystemError(number)); }

TEST(ExitStatus, PosixTableOfResults) {
  struct Case {
    ModeResult result;
    int expected;
  };
  const Case cases[] = {
      {{ResultSource::Validation, 0}, 0},
      {{ResultSource::Loader, 0}, 0},
      {ResultOf(COMPORT_OK), 0},
      {{ResultSource::Validation, 1}, 1},
      {{ResultSource::Validation, 12}, 12},
      {{ResultSource::Validation, 99}, 99},
      {{ResultSource::Validation, 100}, 99},
      {{ResultSource::Validation, 256}, 99},  // would be 0 in 8 bits
      {{ResultSource::Loader, 1}, 1},
      {{ResultSource::Loader, 16}, 1},
      {{ResultSource::Abort, kDownloadAbortResult}, 100},
      // A system error numbered 100 (ENETDOWN) is a system error, not an abort.
      {System(ENETDOWN), 120},
      {ResultOf(COMPORT_NO_CLASS), 200},
      {ResultOf(COMPORT_OPEN_FAILED), 201},
      {ResultOf(COMPORT_CLOSE_FAILED), 202},
      {ResultOf(COMPORT_ACK_TIMEOUT), 210},
      {ResultOf(COMPORT_NACK), 211},
      {ResultOf(COMPORT_OTHER_CHAR), 212},
      {ResultOf(COMPORT_QUERY_FAILED), 213},
      {Link(0x60200000), 255},
      {Link(0x60200203), 255},
      {Link(0x602FFFFF), 255},
      {ResultOf(COMPORT_INTERRUPTED), 255},  // no stop was requested
      {System(EIO), 120},
      {System(ENOENT), 120},
      {System(256), 120},  // a system error never wraps to 0
      {System(0xFFFFFFFF), 120},
      {System(0x60200211), 120},  // a system error, whatever its number
      {{ResultSource::Signal, SIGINT}, 130},
      {{ResultSource::Signal, SIGTERM}, 143},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PosixExitStatusFor(c.result), c.expected)
        << "source " << static_cast<int>(c.result.Source) << " code 0x" << std::hex
        << c.result.Code;
  }
}

// Windows hands the result itself to a batch file's %ERRORLEVEL%.
TEST(ExitStatus, WindowsTableOfResults) {
  struct Case {
    ModeResult result;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {{ResultSource::Validation, 0}, 0},
      {ResultOf(COMPORT_OK), 0},
      {{ResultSource::Validation, 3}, 3},
      {{ResultSource::Validation, 256}, 256},  // the whole count, no cap
      {{ResultSource::Loader, 16}, 1},
      {{ResultSource::Abort, kDownloadAbortResult}, 100},
      {System(100), 100},  // a system error code 100 stays itself
      {ResultOf(COMPORT_OPEN_FAILED), 0x60200201},
      {ResultOf(COMPORT_QUERY_FAILED), 0x60200213},
      {Link(0x602FFFFF), 0x602FFFFF},
      {System(2), 2},        // ERROR_FILE_NOT_FOUND
      {System(1167), 1167},  // ERROR_DEVICE_NOT_CONNECTED
      {System(0xFFFFFFFF), 0xFFFFFFFF},
      {{ResultSource::Signal, SIGINT}, 0xC000013A},  // STATUS_CONTROL_C_EXIT
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(WindowsExitStatusFor(c.result)), c.expected)
        << "source " << static_cast<int>(c.result.Source) << " code 0x" << std::hex
        << c.result.Code;
  }
}

// A download gives the abort result when it gave up on its own, else its
// link's; an exchange a stop cut short gives the stop's signal.
TEST(ExitStatus, ResultOfARun) {
  const auto ended = [](SequenceEnd end, LinkOutcome link) {
    SequenceOutcome outcome;
    outcome.End = end;
    outcome.Link = link;
    return outcome;
  };
  EXPECT_EQ(ResultOf(SequenceOutcome{}), ModeResult{});
  EXPECT_EQ(ResultOf(ended(SequenceEnd::Aborted, COMPORT_OK)),
            (ModeResult{ResultSource::Abort, 100}));
  EXPECT_EQ(ResultOf(ended(SequenceEnd::Failed, COMPORT_NACK)),
            (ModeResult{ResultSource::LinkCode, 0x60200211}));
  EXPECT_EQ(ResultOf(ended(SequenceEnd::Failed, OutOfMemoryError())).Source,
            ResultSource::SystemError);

  RequestStop(SIGTERM);
  const ModeResult stopped = ResultOf(ended(SequenceEnd::Interrupted, COMPORT_INTERRUPTED));
  const ModeResult failedAnyway = ResultOf(COMPORT_NACK);
  ClearStopRequest();
  EXPECT_EQ(stopped, (ModeResult{ResultSource::Signal, SIGTERM}));
  EXPECT_EQ(failedAnyway, Link(0x60200211));  // only the interrupted exchange is the stop
}

#ifdef _WIN32
TEST(ExitStatus, PlatformUsesWindowsTable) {
  EXPECT_EQ(static_cast<std::uint32_t>(ExitStatusFor(ResultOf(COMPORT_NACK))), 0x60200211u);
}
#else
TEST(ExitStatus, PlatformUsesPosixTable) { EXPECT_EQ(ExitStatusFor(ResultOf(COMPORT_NACK)), 211); }
#endif

}  // namespace
}  // namespace rompush
