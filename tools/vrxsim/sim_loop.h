// The simulator's main loop: reads what the host sends on the line, hands it
// to the emulator model, sends the replies (at once, or later when a fault
// rule delays them), follows the host opening and closing the port, and ends
// on SIGTERM/SIGINT, after a hang-up, or when the host closed the port and
// that was asked for.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "emulator_model.h"
#include "pty_line.h"
#include "sim_record.h"

namespace rompush::vrxsim {

struct LoopSettings {
  bool ExitAfterClose = false;
  // The time one character takes on the line; zero: no pacing, bytes go as
  // fast as the pseudo-terminal takes them.
  std::chrono::nanoseconds CharTime{0};
  // Bytes waiting on the line whenever a program opens the port.
  std::string Stale;
  // The paced line's bit rate, and whether a host set to another rate on the
  // pseudo-terminal gets what a UART of that rate would make of the bytes.
  std::uint32_t LineRate = 0;
  bool RateMismatch = false;
  // The record's log also holds every byte both ways, with its time in
  // microseconds since the connection began ("wire T -> 44": from the host).
  bool RecordWire = false;
};

// Sets up, calls ready (the simulator then announces its port), and runs
// until the end; fills line with what happened on the line. Returns false
// with a message on a setup failure.
bool RunLoop(PtyLine& pty, EmulatorModel& model, TrafficLog& log, const LoopSettings& settings,
             LineFacts& line, const std::function<void()>& ready, std::string& error);

}  // namespace rompush::vrxsim
