#include "link/emulator_link.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/stop_request.h"
#include "link/adapter_latency.h"
#include "link/serial_port.h"
#include "link/serial_port_factory.h"
#include "link/system_error_text.h"

namespace rompush {
namespace {

constexpr unsigned char kAck = 0x06;
constexpr unsigned char kNack = 0x15;
constexpr unsigned char kCr = 0x0D;
// Each character of a query answer comes within this time of the one before,
// and the whole answer within kQueryAnswerLimit: the answers are a few dozen
// characters, so an emulator that trickles bytes cannot hold a run.
constexpr int kQueryByteTimeoutMs = 100;
constexpr auto kQueryAnswerLimit = std::chrono::milliseconds(3000);
constexpr auto kResetPulseLength = std::chrono::milliseconds(50);
// An answer that runs longer than this without its CR is not an answer.
constexpr std::size_t kMaxQueryAnswerLength = 1024;
// Stands in for a system error number of 0, which would read as success.
constexpr int kUnknownSystemError = EIO;

LinkOutcome SystemError(int error) {
  return LinkOutcome::FromSystemError(
      static_cast<std::uint32_t>(error != 0 ? error : kUnknownSystemError));
}

// A failure that a stop request caused, or came with it, is the stop.
LinkOutcome UnlessStopped(LinkOutcome result) {
  return !result.IsOk() && StopRequested() != 0 ? COMPORT_INTERRUPTED : result;
}

// Bytes that arrived before a command was sent cannot answer it: a late
// confirmation, a doubled one, the rest of an answer, noise at power-up.
LinkOutcome DiscardStaleInput(SerialPort& port) {
  if (StopRequested() != 0) {
    return COMPORT_INTERRUPTED;  // no new exchange once a stop was requested
  }
  const int error = port.DiscardInput();
  return error == 0 ? COMPORT_OK : SystemError(error);
}

// A confirmation timeout of 0 (or one that makes no sense) waits without limit.
int ConfirmationReadTime(std::int32_t timeoutMs) {
  return timeoutMs > 0 ? timeoutMs : kNoTimeLimit;
}

void WaitAtLeast(std::chrono::steady_clock::duration length) {
  const auto end = std::chrono::steady_clock::now() + length;
  for (auto now = std::chrono::steady_clock::now(); now < end;
       now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(end - now);
  }
}

// The emulator answers every confirmed write with one byte: ACK or NACK.
LinkOutcome ConfirmationOutcome(const ReadResult& read) {
  switch (read.Status) {
    case ReadStatus::TimedOut:
      return COMPORT_ACK_TIMEOUT;
    case ReadStatus::Failed:
      return SystemError(read.SystemError);
    case ReadStatus::Byte:
      break;
  }
  if (read.Byte == kAck) {
    return COMPORT_OK;
  }
  return read.Byte == kNack ? COMPORT_NACK : COMPORT_OTHER_CHAR;
}

// How a wait ended, in the trace's words.
TraceEnd WaitEnd(const ReadResult& read) {
  if (read.Status == ReadStatus::TimedOut) {
    return TraceEnd::Timeout;
  }
  if (read.Status == ReadStatus::Failed) {
    if (StopRequested() != 0) {
      return TraceEnd::Stopped;
    }
    return MeansDeviceGone(static_cast<std::uint32_t>(read.SystemError)) ? TraceEnd::HangUp
                                                                          : TraceEnd::Failed;
  }
  return read.Byte == kAck ? TraceEnd::Ack : read.Byte == kNack ? TraceEnd::Nack : TraceEnd::OtherChar;
}

std::string ErrorWords(const char* what, int error) {
  const std::string text = SystemErrorText(static_cast<std::uint32_t>(error));
  return std::string(what) + ": error " + std::to_string(error) + (text.empty() ? "" : " (" + text + ")");
}

}  // namespace

EmulatorLink::EmulatorLink(PortSpec port, const LineSettings& line)
    : EmulatorLink(port, line, CreateSerialPortFor(port)) {}

EmulatorLink::EmulatorLink(PortSpec port, const LineSettings& line,
                           std::unique_ptr<SerialPort> backEnd)
    : portSpec_(std::move(port)),
      line_(line),
      confirmationTimeoutMs_(line.ConfirmationTimeoutMs),
      port_(std::move(backEnd)) {}

EmulatorLink::~EmulatorLink() {
  if (port_ && port_->IsOpen()) {
    port_->Close();
  }
}

void EmulatorLink::SetConfirmationTimeout(std::int32_t timeoutMs) {
  line_.ConfirmationTimeoutMs = timeoutMs;
}

void EmulatorLink::SetTranscript(Transcript* said) {
  if (port_) {
    port_->SetTranscript(said);
  }
}

void EmulatorLink::SetTrace(LinkTrace* trace) {
  tracer_.Attach(trace);
  if (port_) {
    port_->SetTracer(trace != nullptr ? &tracer_ : nullptr);
  }
}

std::optional<int> EmulatorLink::AdapterLatencyTimerMs() const {
  const std::optional<int> timerMs = rompush::AdapterLatencyTimerMs(portSpec_);
  if (timerMs && tracer_.On()) {
    tracer_.Line("the adapter's latency timer: " + std::to_string(*timerMs) + " ms");
  }
  return timerMs;
}

TraceEvent EmulatorLink::ExchangeEvent(TraceDirection direction, std::string_view bytes,
                                       int commandChar, bool query) const {
  TraceEvent event;
  event.Direction = direction;
  event.Bytes = bytes;
  event.Query = query;
  if (dataNext_) {
    event.Data = &traceData_;
  } else {
    event.Command = lastCommand_;
    event.CommandChar = commandChar;
  }
  return event;
}

std::int64_t EmulatorLink::TraceSent(std::string_view bytes, int commandChar, bool query) {
  TraceEvent event = ExchangeEvent(TraceDirection::Sent, bytes, commandChar, query);
  tracer_.Record(event);
  return event.Microseconds;
}

void EmulatorLink::TraceReceived(std::string_view bytes, TraceEnd end, int timeoutMs,
                                 int systemError, std::int64_t sentAt, int commandChar,
                                 bool query) {
  TraceEvent event = ExchangeEvent(TraceDirection::Received, bytes, commandChar, query);
  event.End = end;
  event.TimeoutMs = timeoutMs;
  event.SystemError = systemError;
  event.Microseconds = tracer_.Now();
  event.WaitMicroseconds = event.Microseconds - sentAt;
  tracer_.Deliver(event);
}

LinkOutcome EmulatorLink::OpenPort() {
  if (!port_) {
    return COMPORT_NO_CLASS;
  }
  line_.ConfirmationTimeoutMs = confirmationTimeoutMs_;  // verify waited longer
  if (port_->IsOpen()) {
    if (held_) {
      lastCommand_.clear();
      return DiscardStaleInput(*port_);
    }
    port_->Close();  // opened again with the line settings
  }
  lastOpenDevice_ = OpenedName(portSpec_);
  lastOpenError_ = 0;
  lastCommand_.clear();
  dataNext_ = false;
  tracer_.StartClock();
  if (lastOpenDevice_.empty()) {
    lastOpenError_ = ENOENT;
    tracer_.Line("open " + portSpec_.Text + ": no device answers to the name");
    return COMPORT_OPEN_FAILED;
  }
  if (StopRequested() != 0) {
    return COMPORT_INTERRUPTED;
  }
  lastOpenError_ = port_->Open(portSpec_, line_);
  if (lastOpenError_ != 0) {
    if (tracer_.On()) {
      tracer_.Line(ErrorWords(("open " + lastOpenDevice_ + " failed").c_str(), lastOpenError_));
    }
    // A stop during the open (a connect, a handshake, a server's first
    // word) ends it: that is the stop, not a port that failed.
    return StopRequested() != 0 ? COMPORT_INTERRUPTED : COMPORT_OPEN_FAILED;
  }
  // What the line held before we opened it (after DTR and RTS were cleared)
  // belongs to no command of ours.
  return DiscardStaleInput(*port_);
}

LinkOutcome EmulatorLink::ClosePort() {
  if (held_ && port_) {
    return COMPORT_OK;  // the session closes it
  }
  return Release();
}

bool EmulatorLink::IsOpen() const { return port_ && port_->IsOpen(); }

LinkOutcome EmulatorLink::Release() {
  if (!port_) {
    return COMPORT_NO_CLASS;
  }
  if (!port_->IsOpen()) {
    return COMPORT_OK;
  }
  const int error = port_->Close();
  if (tracer_.On()) {
    tracer_.Line(error == 0 ? std::string("closed") : ErrorWords("close failed", error));
  }
  return error == 0 ? COMPORT_OK : COMPORT_CLOSE_FAILED;
}

LinkOutcome EmulatorLink::SendConfirmedChar(char c) {
  lastCommand_.assign(1, c);
  return SendConfirmed(&c, 1);
}

LinkOutcome EmulatorLink::SendConfirmedBlock(std::string_view block) {
  lastCommand_.clear();
  return SendConfirmed(block.data(), block.size());
}

LinkOutcome EmulatorLink::SendConfirmed(const char* data, std::size_t size, int commandChar) {
  if (!port_) {
    return COMPORT_NO_CLASS;
  }
  if (const LinkOutcome r = DiscardStaleInput(*port_); r != COMPORT_OK) {
    dataNext_ = false;
    return r;
  }
  const bool tracing = tracer_.On();
  const std::int64_t sentAt = tracing ? TraceSent({data, size}, commandChar) : 0;
  if (const int error = port_->Write(data, size); error != 0) {
    if (tracing) {
      tracer_.Line(ErrorWords("write failed", error));
    }
    dataNext_ = false;
    return UnlessStopped(SystemError(error));
  }
  const int timeoutMs = ConfirmationReadTime(line_.ConfirmationTimeoutMs);
  const ReadResult read = port_->ReadByte(timeoutMs);
  if (tracing) {
    const char byte = static_cast<char>(read.Byte);
    TraceReceived(read.Status == ReadStatus::Byte ? std::string_view(&byte, 1) : std::string_view{},
                  WaitEnd(read), timeoutMs > 0 ? timeoutMs : 0, read.SystemError, sentAt,
                  commandChar);
  }
  dataNext_ = false;
  return UnlessStopped(ConfirmationOutcome(read));
}

LinkOutcome EmulatorLink::SendEachCharConfirmed(std::string_view text) {
  lastCommand_.assign(text);
  int index = 0;
  for (char c : text) {
    if (const LinkOutcome result = SendConfirmed(&c, 1, ++index); result != COMPORT_OK) {
      return result;
    }
  }
  return COMPORT_OK;
}

LinkOutcome EmulatorLink::Query(char command, std::string& answer) {
  lastCommand_.assign(1, command);
  dataNext_ = false;
  if (!port_) {
    return COMPORT_NO_CLASS;
  }
  if (const LinkOutcome r = DiscardStaleInput(*port_); r != COMPORT_OK) {
    return r;
  }
  const bool tracing = tracer_.On();
  const std::int64_t sentAt = tracing ? TraceSent({&command, 1}, 0, true) : 0;
  if (const int error = port_->Write(&command, 1); error != 0) {
    if (tracing) {
      tracer_.Line(ErrorWords("write failed", error));
    }
    return UnlessStopped(SystemError(error));
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kQueryAnswerLimit;
  std::string received;
  // How the answer ended, for the trace.
  const auto ended = [&](TraceEnd end, int timeoutMs, int error) {
    if (tracing) {
      TraceReceived(received, end, timeoutMs, error, sentAt, 0, true);
    }
  };
  // Up to kMaxQueryAnswerLength characters and the CR.
  while (received.size() <= kMaxQueryAnswerLength) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      ended(TraceEnd::Timeout, static_cast<int>(kQueryAnswerLimit.count()), 0);
      return UnlessStopped(COMPORT_QUERY_FAILED);
    }
    const int waitMs = left < kQueryByteTimeoutMs ? static_cast<int>(left) : kQueryByteTimeoutMs;
    const ReadResult read = port_->ReadByte(waitMs);
    if (read.Status == ReadStatus::TimedOut) {
      ended(TraceEnd::Timeout, waitMs, 0);
      return UnlessStopped(COMPORT_QUERY_FAILED);
    }
    if (read.Status == ReadStatus::Failed) {
      ended(WaitEnd(read), 0, read.SystemError);
      return UnlessStopped(SystemError(read.SystemError));
    }
    received += static_cast<char>(read.Byte);
    if (read.Byte == kCr) {
      ended(TraceEnd::Answer, 0, 0);
      answer = std::move(received);
      return COMPORT_OK;
    }
  }
  ended(TraceEnd::TooLong, 0, 0);
  return COMPORT_QUERY_FAILED;
}

LinkOutcome EmulatorLink::ResetPulse() {
  if (!port_) {
    return COMPORT_NO_CLASS;
  }
  const bool tracing = tracer_.On();
  if (const int error = port_->SetDtr(false); error != 0) {
    if (tracing) {
      tracer_.Line(ErrorWords("reset pulse: DTR off failed", error));
    }
    return SystemError(error);
  }
  if (tracing) {
    tracer_.Line("reset pulse: DTR off");
  }
  WaitAtLeast(kResetPulseLength);
  if (const int error = port_->SetDtr(true); error != 0) {
    if (tracing) {
      tracer_.Line(ErrorWords("reset pulse: DTR on failed", error));
    }
    return SystemError(error);
  }
  if (tracing) {
    tracer_.Line("reset pulse: DTR on");
  }
  return COMPORT_OK;
}

}  // namespace rompush
