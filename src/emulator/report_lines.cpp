/*
 * Prints the boxed lines of a run: failures, firmware fields and confirmed settings.
 * ReportedToConsole filters outcomes and hands the real failures to PrintReportLine, which adds a
 * diagnostic when the system error means that the device is gone.
 */
#include "emulator/report_lines.h"

#include <string>

#include "console/console.h"
#include "console/utf8_columns.h"
#include "link/link_error_text.h"
#include "link/system_error_text.h"

namespace rompush {

void PrintReportLine(LinkOutcome outcome) {
  PrintBoxedLine(GetErrorLine(outcome, true));
  if (outcome.IsSystemError() && MeansDeviceGone(outcome.Number())) {
    PrintDiagnostic("the port went away during the run (" + SystemErrorText(outcome.Number()) +
                    "): an adapter unplugged or a line hung up; nothing more was sent");
  }
}

// Returning the result unchanged lets a caller wrap an exchange in this call and still test its
// outcome.
LinkOutcome ReportedToConsole(LinkOutcome result) {
  // A stop request is no fault of the emulator: the caller says so itself.
  if (!result.IsOk() && result != COMPORT_INTERRUPTED) {
    PrintReportLine(result);
  }
  return result;
}

void PrintFirmwareInformation(const FirmwareInfo& info) {
  PrintStarLine();
  PrintBoxedLine("Emulator Firmware Information");
  // The fields are the emulator's bytes: shown safely.
  PrintBoxedLine("Emulator: " + ShownSafely(info.ModelTag));
  PrintBoxedLine("Date: " + ShownSafely(info.Date));
  PrintBoxedLine("Time: " + ShownSafely(info.Time));
  PrintBoxedLine("Version: " + ShownSafely(info.Version));
  PrintStarLine();
}

// Every number other than 1 prints the upper half, so the bank must be checked before.
void PrintBankLine(int bank) {
  PrintBoxedLine(bank == 1 ? "VRX-SRAM 0..64KB aktiv" : "VRX-SRAM 64KB..128KB aktiv");
}

void PrintResetTimeLine(int milliseconds) {
  PrintBoxedLine("Target RESET aktiv, Resettime: " + std::to_string(milliseconds) + " ms");
}

}  // namespace rompush
