// EmulatorLink: the program's only access to the serial line. It is made
// for one port with its line settings, owns the back end that port asks for,
// opens and closes it, and offers the exchanges the emulator protocol is
// built from: a character with its confirmation, a block with one
// confirmation for all of it, characters each confirmed on its own, a query
// and the reset pulse. Every operation answers with a LinkOutcome
// (link_outcome.h): the system error numbers of the back end become outcomes
// here. Input that is pending when an exchange begins is discarded: only
// what arrives after the command was sent answers it. Once a stop was
// requested (base/stop_request.h), waits end and exchanges answer
// COMPORT_INTERRUPTED.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/line_settings.h"
#include "link/link_outcome.h"
#include "link/link_trace.h"
#include "link/port_spec.h"

namespace rompush {

class SerialPort;  // serial back end, see serial_port.h
class Transcript;

class EmulatorLink {
 public:
  // The back end the port asks for (serial_port_factory.h).
  EmulatorLink(PortSpec port, const LineSettings& line);
  // Any back end (tests); nullptr is a link without a port object.
  EmulatorLink(PortSpec port, const LineSettings& line, std::unique_ptr<SerialPort> backEnd);
  ~EmulatorLink();
  EmulatorLink(const EmulatorLink&) = delete;
  EmulatorLink& operator=(const EmulatorLink&) = delete;

  // From the next confirmation read on (verify waits longer); 0 waits
  // without limit. The other line settings apply when the port is opened.
  void SetConfirmationTimeout(std::int32_t timeoutMs);

  // What the back end says beyond its numbers goes to said's diagnostics
  // (null: nowhere); said must outlive the link or be replaced first.
  void SetTranscript(Transcript* said);

  // Every exchange and line event goes to trace from now on (null: none);
  // trace must outlive the link or be replaced first. Its times count from
  // the port's opening.
  void SetTrace(LinkTrace* trace);
  bool Tracing() const { return tracer_.On(); }
  // What the next data exchange sends, for the trace: a data block, or one
  // digit of a data byte. An exchange without one is a command.
  void SetTraceData(const TracePosition& data) {
    traceData_ = data;
    dataNext_ = true;
  }

  // The latency timer of the USB-serial adapter behind a local port, in
  // milliseconds; nothing for a network port or a port without one.
  std::optional<int> AdapterLatencyTimerMs() const;

  LinkOutcome OpenPort();
  LinkOutcome ClosePort();
  // A held link (a session's) stays open across sequences: OpenPort on an
  // open port starts afresh without opening it again (the line settings as
  // given, stale input discarded; a network port keeps its connection), and
  // ClosePort leaves it open. Release closes it whatever the hold.
  void Hold(bool held) { held_ = held; }
  bool Held() const { return held_; }
  bool IsOpen() const;
  LinkOutcome Release();
  // One byte, one confirmation.
  LinkOutcome SendConfirmedChar(char c);
  // All bytes in one write; the emulator confirms the whole block with one byte.
  LinkOutcome SendConfirmedBlock(std::string_view block);
  // Each character on its own with its confirmation, up to the first that is
  // not confirmed; nothing for an empty text.
  LinkOutcome SendEachCharConfirmed(std::string_view text);
  // Sends the one-character command and reads its answer up to and including
  // the CR; the answer is written only on success.
  LinkOutcome Query(char command, std::string& answer);
  LinkOutcome ResetPulse();

  const PortSpec& Port() const { return portSpec_; }
  // After OpenPort answered COMPORT_OPEN_FAILED: what it tried to open (the
  // device node, empty when none answers to the name; a network port's URL)
  // and the system's error number (ENOENT when there was no device).
  const std::string& LastOpenDevice() const { return lastOpenDevice_; }
  int LastOpenError() const { return lastOpenError_; }
  // The command text of the last confirmed character, character-by-character
  // text or query, for the diagnostic of a failed run; empty after opening
  // and after a data block.
  const std::string& LastCommand() const { return lastCommand_; }

 private:
  // Discards stale input, writes, and reads the one-byte confirmation;
  // commandChar is the character of the command it sends (from 1), 0 for
  // all of it.
  LinkOutcome SendConfirmed(const char* data, std::size_t size, int commandChar = 0);
  // The trace's line of bytes sent, and of what answered them; the sent
  // line's time is returned for the wait.
  TraceEvent ExchangeEvent(TraceDirection direction, std::string_view bytes, int commandChar,
                           bool query) const;
  std::int64_t TraceSent(std::string_view bytes, int commandChar, bool query = false);
  void TraceReceived(std::string_view bytes, TraceEnd end, int timeoutMs, int systemError,
                     std::int64_t sentAt, int commandChar, bool query = false);

  PortSpec portSpec_;
  LineSettings line_;
  std::int32_t confirmationTimeoutMs_;  // as the line settings give it
  bool held_ = false;
  std::unique_ptr<SerialPort> port_;
  std::string lastOpenDevice_;
  int lastOpenError_ = 0;
  std::string lastCommand_;
  LineTracer tracer_;
  TracePosition traceData_;
  bool dataNext_ = false;
};

}  // namespace rompush
