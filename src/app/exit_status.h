// The exit status of a run, decided here and nowhere else. On Windows it is
// the result itself (a batch file reads the link code from %ERRORLEVEL%). On
// POSIX a status has 8 bits, so results that do not fit are mapped; a failure
// never exits 0.
#pragma once

#include <cstdint>

#include "emulator/sequence_outcome.h"
#include "link/link_outcome.h"

namespace rompush {

// Which step produced a result: the same number means different things
// coming from validation (an error count), a loader, or a sequence (a link
// code or a system error number). Abort is the download sequence giving up
// on its own; its result is kDownloadAbortResult. Signal is a run stopped on
// request; its result is the signal number.
enum class ResultSource { Validation, Loader, LinkCode, SystemError, Abort, Signal };

struct ModeResult {
  ResultSource Source = ResultSource::LinkCode;
  std::uint32_t Code = 0;  // 0: success, whatever the source

  bool operator==(const ModeResult&) const = default;
};

inline constexpr std::uint32_t kDownloadAbortResult = 100;
inline constexpr int kExitSystemError = 120;
inline constexpr int kExitOtherLinkCode = 255;

// A sequence's outcome as the result of the run. An exchange that a stop
// request cut short (COMPORT_INTERRUPTED) ends the run as the stop does: the
// result of the signal.
ModeResult ResultOf(LinkOutcome outcome);
// A download: the abort result when the sequence gave up on its own,
// otherwise the outcome of its link.
ModeResult ResultOf(const SequenceOutcome& outcome);

// The system's error for memory that cannot be had (ENOMEM,
// ERROR_NOT_ENOUGH_MEMORY): a run that runs out of memory ends as on any
// error of the system.
LinkOutcome OutOfMemoryError();

// The platform's exit status: one of the two tables below.
int ExitStatusFor(ModeResult result);

// POSIX: 0 stays 0; validation gives its error count (99 at most); a loader
// gives 1; an abort gives 100; a link code 0x60200200..0x60200213 gives
// 200..213, any other link code 255, and an operating-system error 120; a
// stop by signal n gives 128 + n, as shells expect.
int PosixExitStatusFor(ModeResult result);

// Windows: the result itself (the whole error count, the link code, the
// system error code, 100 for an abort); a loader gives 1. The 32 bits of the
// exit code are returned as an int.
int WindowsExitStatusFor(ModeResult result);

}  // namespace rompush
