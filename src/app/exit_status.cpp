#include "app/exit_status.h"

#include "base/stop_request.h"

namespace rompush {

ModeResult ResultOf(LinkOutcome outcome) {
  // Without a recorded stop request, an interruption goes on to the switch and keeps its own kind
  // and number.
  if (outcome == COMPORT_INTERRUPTED && StopRequested() != 0) {
    return {ResultSource::Signal, static_cast<std::uint32_t>(StopRequested())};
  }
  switch (outcome.GetKind()) {
    case LinkOutcome::Kind::Ok:
      break;
    case LinkOutcome::Kind::LinkCode:
      return {ResultSource::LinkCode, outcome.Number()};
    case LinkOutcome::Kind::SystemError:
      return {ResultSource::SystemError, outcome.Number()};
  }
  return {};
}

ModeResult ResultOf(const SequenceOutcome& outcome) {
  switch (outcome.End) {
    case SequenceEnd::Complete:
      return {};
    case SequenceEnd::Aborted:
    case SequenceEnd::Held:  // given up for the other lanes' sake
      return {ResultSource::Abort, kDownloadAbortResult};
    case SequenceEnd::Interrupted:
      return ResultOf(COMPORT_INTERRUPTED);
    case SequenceEnd::Failed:
      break;
  }
  return ResultOf(outcome.Link);
}

int PosixExitStatusFor(ModeResult result) {
  const std::uint32_t code = result.Code;
  if (code == 0) {
    return 0;
  }
  switch (result.Source) {
    case ResultSource::Validation:
      // 250 errors exit 99, which keeps error counts apart from the abort's 100.
      return code >= 99 ? 99 : static_cast<int>(code);
    case ResultSource::Loader:
      return 1;
    case ResultSource::Abort:
      return static_cast<int>(kDownloadAbortResult);
    case ResultSource::Signal:
      // Signal 2 exits 130. From 128 on the sum would reach 256, whose low 8 bits are 0 and would
      // read as success.
      return code < 128 ? static_cast<int>(128 + code) : kExitOtherLinkCode;
    case ResultSource::SystemError:
      return kExitSystemError;
    case ResultSource::LinkCode:
      break;
  }
  // Two separate ranges: a code between them, or outside both, is not turned into digits.
  const bool named =
      (code >= COMPORT_NO_CLASS.Number() && code <= COMPORT_CLOSE_FAILED.Number()) ||
      (code >= COMPORT_ACK_TIMEOUT.Number() && code <= COMPORT_QUERY_FAILED.Number());
  if (!named) {
    return kExitOtherLinkCode;
  }
  // The last three hex digits read as decimal: 0x...211 exits 211.
  return static_cast<int>(((code >> 8) & 0xF) * 100 + ((code >> 4) & 0xF) * 10 + (code & 0xF));
}

int WindowsExitStatusFor(ModeResult result) {
  if (result.Code == 0) {
    return 0;
  }
  switch (result.Source) {
    case ResultSource::Loader:
      return 1;
    case ResultSource::Abort:
      return static_cast<int>(kDownloadAbortResult);
    case ResultSource::Signal:
      // Ctrl-C: the code Windows gives a console program it ended that way
      // (STATUS_CONTROL_C_EXIT).
      return static_cast<int>(0xC000013Au);
    case ResultSource::Validation:
    case ResultSource::LinkCode:
    case ResultSource::SystemError:
      break;
  }
  return static_cast<int>(result.Code);  // C++20: the same 32 bits
}

}  // namespace rompush
