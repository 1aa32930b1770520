#include "app/exit_status.h"

#include "link/link_result.h"

namespace rompush {

int PosixExitStatusFor(ModeResult result) {
  const std::uint32_t code = result.Code;
  if (code == 0) {
    return 0;
  }
  switch (result.Source) {
    case ResultSource::Validation:
      return code >= 99 ? 99 : static_cast<int>(code);
    case ResultSource::Loader:
      return 1;
    case ResultSource::Abort:
      return static_cast<int>(kDownloadAbortResult);
    case ResultSource::Signal:
      return code < 128 ? static_cast<int>(128 + code) : kExitOtherLinkCode;
    case ResultSource::Sequence:
      break;
  }
  if (IsLinkCode(code)) {
    const std::uint32_t low = code & 0xFFFFF;
    const bool named = (low >= 0x200 && low <= 0x202) || (low >= 0x210 && low <= 0x213);
    if (!named) {
      return kExitOtherLinkCode;
    }
    // The last three hex digits read as decimal: 0x...211 exits 211.
    return static_cast<int>(((low >> 8) & 0xF) * 100 + ((low >> 4) & 0xF) * 10 + (low & 0xF));
  }
  return kExitSystemError;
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
    case ResultSource::Sequence:
      break;
  }
  return static_cast<int>(result.Code);  // C++20: the same 32 bits
}

}  // namespace rompush
