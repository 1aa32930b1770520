#include "link/emulator_link.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "base/stop_request.h"
#include "link/adapter_latency.h"
#include "link/serial_port.h"
#include "link/serial_port_factory.h"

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
LinkOutcome ReadConfirmation(SerialPort& port, std::int32_t timeoutMs) {
  const ReadResult read = port.ReadByte(ConfirmationReadTime(timeoutMs));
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

}  // namespace

EmulatorLink::EmulatorLink(PortSpec port, const LineSettings& line)
    : EmulatorLink(port, line, CreateSerialPortFor(port)) {}

EmulatorLink::EmulatorLink(PortSpec port, const LineSettings& line,
                           std::unique_ptr<SerialPort> backEnd)
    : portSpec_(std::move(port)), line_(line), port_(std::move(backEnd)) {}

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

std::optional<int> EmulatorLink::AdapterLatencyTimerMs() const {
  return rompush::AdapterLatencyTimerMs(portSpec_);
}

LinkOutcome EmulatorLink::OpenPort() {
  if (!port_) {
    return COMPORT_NO_CLASS;
  }
  if (port_->IsOpen()) {
    port_->Close();  // opened again with the line settings
  }
  lastOpenDevice_ = OpenedName(portSpec_);
  lastOpenError_ = 0;
  lastCommand_.clear();
  if (lastOpenDevice_.empty()) {
    lastOpenError_ = ENOENT;
    return COMPORT_OPEN_FAILED;
  }
  if (StopRequested() != 0) {
    return COMPORT_INTERRUPTED;
  }
  lastOpenError_ = port_->Open(portSpec_, line_);
  if (lastOpenError_ != 0) {
    // A stop during the open (a connect, a handshake, a server's first
    // word) ends it: that is the stop, not a port that failed.
    return StopRequested() != 0 ? COMPORT_INTERRUPTED : COMPORT_OPEN_FAILED;
  }
  // What the line held before we opened it (after DTR and RTS were cleared)
  // belongs to no command of ours.
  return DiscardStaleInput(*port_);
}

LinkOutcome EmulatorLink::ClosePort() {
  if (!port_) {
    return COMPORT_NO_CLASS;
  }
  if (!port_->IsOpen()) {
    return COMPORT_OK;
  }
  return port_->Close() == 0 ? COMPORT_OK : COMPORT_CLOSE_FAILED;
}

LinkOutcome EmulatorLink::SendConfirmedChar(char c) {
  lastCommand_.assign(1, c);
  return SendConfirmed(&c, 1);
}

LinkOutcome EmulatorLink::SendConfirmedBlock(std::string_view block) {
  lastCommand_.clear();
  return SendConfirmed(block.data(), block.size());
}

LinkOutcome EmulatorLink::SendConfirmed(const char* data, std::size_t size) {
  if (!port_) {
    return COMPORT_NO_CLASS;
  }
  if (const LinkOutcome r = DiscardStaleInput(*port_); r != COMPORT_OK) {
    return r;
  }
  if (const int error = port_->Write(data, size); error != 0) {
    return UnlessStopped(SystemError(error));
  }
  return UnlessStopped(ReadConfirmation(*port_, line_.ConfirmationTimeoutMs));
}

LinkOutcome EmulatorLink::SendEachCharConfirmed(std::string_view text) {
  lastCommand_.assign(text);
  for (char c : text) {
    if (const LinkOutcome result = SendConfirmed(&c, 1); result != COMPORT_OK) {
      return result;
    }
  }
  return COMPORT_OK;
}

LinkOutcome EmulatorLink::Query(char command, std::string& answer) {
  lastCommand_.assign(1, command);
  if (!port_) {
    return COMPORT_NO_CLASS;
  }
  if (const LinkOutcome r = DiscardStaleInput(*port_); r != COMPORT_OK) {
    return r;
  }
  if (const int error = port_->Write(&command, 1); error != 0) {
    return UnlessStopped(SystemError(error));
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kQueryAnswerLimit;
  std::string received;
  // Up to kMaxQueryAnswerLength characters and the CR.
  while (received.size() <= kMaxQueryAnswerLength) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return UnlessStopped(COMPORT_QUERY_FAILED);
    }
    const ReadResult read =
        port_->ReadByte(left < kQueryByteTimeoutMs ? static_cast<int>(left) : kQueryByteTimeoutMs);
    if (read.Status == ReadStatus::TimedOut) {
      return UnlessStopped(COMPORT_QUERY_FAILED);
    }
    if (read.Status == ReadStatus::Failed) {
      return UnlessStopped(SystemError(read.SystemError));
    }
    received += static_cast<char>(read.Byte);
    if (read.Byte == kCr) {
      answer = std::move(received);
      return COMPORT_OK;
    }
  }
  return COMPORT_QUERY_FAILED;
}

LinkOutcome EmulatorLink::ResetPulse() {
  if (!port_) {
    return COMPORT_NO_CLASS;
  }
  if (const int error = port_->SetDtr(false); error != 0) {
    return SystemError(error);
  }
  WaitAtLeast(kResetPulseLength);
  if (const int error = port_->SetDtr(true); error != 0) {
    return SystemError(error);
  }
  return COMPORT_OK;
}

}  // namespace rompush
