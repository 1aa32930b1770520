// Report lines that both sequences say.
#pragma once

#include "console/transcript.h"
#include "emulator/firmware_info.h"
#include "emulator/sequence_outcome.h"
#include "link/link_outcome.h"

namespace rompush {

// The report line of a failed exchange, with its code shown, and what a
// port gone in the middle of the run means; the outcome keeps the line and
// the system's words.
void SayReportLine(Transcript& said, LinkOutcome outcome, SequenceOutcome& ended);
// A failure other than a stop request: the outcome becomes Failed at step,
// with its report line said; a stop request becomes Interrupted without a
// line. Success changes nothing. Returns result unchanged.
LinkOutcome Reported(Transcript& said, LinkOutcome result, SequenceStep step,
                     SequenceOutcome& ended);
// Star line, "Emulator Firmware Information", the four fields, star line.
void SayFirmwareInformation(Transcript& said, const FirmwareInfo& info);
// The SRAM half that a confirmed bank command made active.
void SayBankLine(Transcript& said, int bank);
// "Target RESET aktiv, Resettime: <ms> ms".
void SayResetTimeLine(Transcript& said, int milliseconds);

}  // namespace rompush
