#include "emulator/report_lines.h"

#include <string>

#include "console/utf8_columns.h"
#include "link/link_error_text.h"
#include "link/system_error_text.h"

namespace rompush {

void SayReportLine(Transcript& said, LinkOutcome outcome, SequenceOutcome& ended) {
  ended.ReportLine = GetErrorLine(outcome, true);
  said.Boxed(ended.ReportLine);
  if (outcome.IsSystemError()) {
    ended.SystemErrorText = SystemErrorText(outcome.Number());
    if (MeansDeviceGone(outcome.Number())) {
      said.Diagnostic("the port went away during the run (" + ended.SystemErrorText +
                      "): an adapter unplugged or a line hung up; nothing more was sent");
    }
  }
}

LinkOutcome Reported(Transcript& said, LinkOutcome result, SequenceStep step,
                     SequenceOutcome& ended) {
  if (result.IsOk()) {
    return result;
  }
  ended.Step = step;
  ended.Link = result;
  // A stop request is no fault of the emulator: the caller says so itself.
  if (result == COMPORT_INTERRUPTED) {
    ended.End = SequenceEnd::Interrupted;
    return result;
  }
  ended.End = SequenceEnd::Failed;
  SayReportLine(said, result, ended);
  return result;
}

void SayFirmwareInformation(Transcript& said, const FirmwareInfo& info) {
  said.Star();
  said.Boxed("Emulator Firmware Information");
  // The fields are the emulator's bytes: shown safely.
  said.Boxed("Emulator: " + ShownSafely(info.ModelTag));
  said.Boxed("Date: " + ShownSafely(info.Date));
  said.Boxed("Time: " + ShownSafely(info.Time));
  said.Boxed("Version: " + ShownSafely(info.Version));
  said.Star();
}

void SayBankLine(Transcript& said, int bank) {
  said.Boxed(bank == 1 ? "VRX-SRAM 0..64KB aktiv" : "VRX-SRAM 64KB..128KB aktiv");
}

void SayResetTimeLine(Transcript& said, int milliseconds) {
  said.Boxed("Target RESET aktiv, Resettime: " + std::to_string(milliseconds) + " ms");
}

}  // namespace rompush
