// How a sequence (download or command mode) ended, as values: what its
// caller reports, renders and turns into an exit status. The lines it said
// on the way are in the transcript the caller gave it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/firmware_info.h"
#include "link/link_outcome.h"

namespace rompush {

enum class SequenceEnd : std::uint8_t {
  Complete,     // every step done: the emulation started, or the commands were confirmed
  Failed,       // an exchange failed: Link holds its code
  Aborted,      // the download gave up on its own (no EPROM type, model check, too big)
  Interrupted,  // a stop request ended it (a signal, or the report's reader gone)
  Held,         // its data were confirmed, but another lane failed: the emulation was not started
};

// The step a sequence was in when it ended (the last one begun).
enum class SequenceStep : std::uint8_t {
  None,        // before the port was opened (the image CRC)
  Open,        // opening the port
  Identify,    // wake-up, firmware, crystal and status queries
  Configure,   // SRAM bank, EPROM type, reset time (download); commands (command mode)
  Transfer,    // start address, size, mode, the data and the CRC
  Verify,      // "V"
  Start,       // "J": the emulation starts
  ResetPulse,  // command mode's -Z
};

struct SequenceOutcome {
  SequenceEnd End = SequenceEnd::Complete;
  SequenceStep Step = SequenceStep::None;
  LinkOutcome Link = COMPORT_OK;  // the failed exchange's outcome
  // For people, where it ended: "data block 3 of 8 at 0x00000100", "the
  // EPROM type command E6", "opening the port"; for an abort, why.
  std::string Where;
  // The concluding line of the report as shown, without its box: "CRC16:
  // 1C7A ok", "Send Command ok", the error line, "EPROM type missing! Abort
  // application"; empty when none was shown (a stop request).
  std::string ReportLine;
  // The system's words for a system error (Link), empty otherwise.
  std::string SystemErrorText;
  std::int64_t BytesTotal = 0;      // image bytes to send (download)
  std::int64_t BytesConfirmed = 0;  // image bytes the emulator confirmed
  std::optional<std::uint16_t> Crc16;  // the CRC-16 sent with "&", once sent
  std::optional<FirmwareInfo> Firmware;  // as the emulator answered "1" or "2"
  std::string Status;                    // its answer to "U", without the CR

  bool Succeeded() const { return End == SequenceEnd::Complete; }
  bool Aborted() const { return End == SequenceEnd::Aborted; }
};

// The end's name in the run report: "complete", "failed", "aborted", "interrupted".
std::string_view SequenceEndName(SequenceEnd end);
// The step's name in the run report: "open", "identify", ..., "" for None.
std::string_view SequenceStepName(SequenceStep step);

}  // namespace rompush
