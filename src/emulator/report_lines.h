// Console lines that both sequences print.
#pragma once

#include "emulator/firmware_info.h"
#include "link/link_outcome.h"

namespace rompush {

// The report line of a failed exchange, with its code shown.
void PrintReportLine(LinkOutcome outcome);
// Prints the report line when result is a failure other than a stop request;
// returns result unchanged.
LinkOutcome ReportedToConsole(LinkOutcome result);
// Star line, "Emulator Firmware Information", the four fields, star line.
void PrintFirmwareInformation(const FirmwareInfo& info);
// The SRAM half that a confirmed bank command made active.
void PrintBankLine(int bank);
// "Target RESET aktiv, Resettime: <ms> ms".
void PrintResetTimeLine(int milliseconds);

}  // namespace rompush
