// The serial back end: what the link needs of a serial port. EmulatorLink
// speaks only to this interface; the back ends are the local port of each
// platform, the network port (rfc2217://, tcp://) and, in the tests, a
// scripted fake. serial_port_factory.h picks one from the port spec.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "link/line_settings.h"
#include "link/link_trace.h"
#include "link/port_spec.h"
#include "console/transcript.h"

namespace rompush {

// "The system error number" below is errno on POSIX and the system error
// code (GetLastError) on Windows.

// A read deadline that never ends.
inline constexpr int kNoTimeLimit = -1;

enum class ReadStatus { Byte, TimedOut, Failed };

struct ReadResult {
  ReadStatus Status = ReadStatus::Failed;
  unsigned char Byte = 0;  // valid when Status is Byte
  int SystemError = 0;     // the system error number when Status is Failed
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens the port with the line settings: 8 data bits, no parity, raw, no
  // flow control, DTR and RTS as the settings say, for exclusive use. A local
  // back end opens port.DevicePath, the network back end connects to
  // port.Address. 0 or the system error number; a port that is already open
  // is not opened again (EBUSY); a bit rate the device's driver does not run
  // the line at fails (ERANGE on Linux). A failed open leaves it closed.
  virtual int Open(const PortSpec& port, const LineSettings& settings) = 0;
  // Closes the device; does nothing when it is not open. 0 or the system error number.
  virtual int Close() = 0;
  virtual bool IsOpen() const = 0;
  // Hands all bytes to the device without waiting for their transmission.
  // 0 or the system error number (also when the device stops taking bytes
  // for much longer than its buffers take to drain on the line).
  virtual int Write(const char* data, std::size_t size) = 0;
  // The next received byte, waiting at most timeoutMs milliseconds from the
  // call (kNoTimeLimit: no limit). Received bytes are kept until read or
  // discarded. A stop request (base/stop_request.h) ends the wait at once:
  // Failed with EINTR.
  virtual ReadResult ReadByte(int timeoutMs) = 0;
  // Drops every byte received and not yet read. 0 or the system error number.
  virtual int DiscardInput() = 0;
  // Switches the DTR line. 0 or the system error number (a device without
  // modem lines cannot switch it).
  virtual int SetDtr(bool on) = 0;

  // Where the back end says what a number cannot (what a server refused,
  // why a line cannot be switched): the diagnostics of the caller's
  // transcript, or nowhere when there is none.
  void SetTranscript(Transcript* said) { said_ = said; }
  // Where the back end says its own events for the trace of the line (the
  // settings it set, stale input it dropped, a network port's connection);
  // null: no trace, and nothing is said.
  void SetTracer(const LineTracer* tracer) { tracer_ = tracer; }

 protected:
  bool Tracing() const { return tracer_ != nullptr && tracer_->On(); }
  void TraceLine(std::string_view text, std::string_view bytes = {}) const {
    if (Tracing()) {
      tracer_->Line(text, bytes);
    }
  }

  // Said in the trace too, where the line's events are.
  void Note(std::string line) const {
    TraceLine(line);
    if (said_ != nullptr) {
      said_->Diagnostic(std::move(line));
    }
  }

 private:
  Transcript* said_ = nullptr;
  const LineTracer* tracer_ = nullptr;
};

// The platform's back end.
std::unique_ptr<SerialPort> CreatePlatformSerialPort();

}  // namespace rompush
