// The serial back end for Windows: a COM port opened with CreateFileW, the
// line set from a DCB built in full (never read back and modified: some
// drivers cannot report a state they did not set), reads bounded by the
// port's own timeouts.
#include <windows.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/wide_text_windows.h"
#include "link/serial_port.h"

namespace rompush {
namespace {

// How long a write may wait for the device to take more bytes before the
// device counts as stuck: the time a full output buffer takes on the line,
// plus a margin. Without flow control a working port never waits longer.
constexpr DWORD kOutputBufferBytes = 4096;
constexpr DWORD kInputBufferBytes = 4096;
constexpr DWORD kWriteStallMarginMs = 2000;
// Bytes taken from the driver per ReadFile after the first; the rest stays
// in the driver for the next reads.
constexpr DWORD kInputChunk = 256;
// Stands for "no byte and no reason given", which would otherwise read as success.
constexpr int kUnknownFailure = ERROR_GEN_FAILURE;

DWORD WriteStallLimitMs(std::int32_t bitRate) {
  const std::uint64_t bitsPerByte = 12;  // start, 8 data, parity, 2 stop bits
  return kWriteStallMarginMs +
         static_cast<DWORD>(kOutputBufferBytes * bitsPerByte * 1000 / static_cast<DWORD>(bitRate));
}

BYTE StopBitsCode(StopBits stopBits) {
  switch (stopBits) {
    case StopBits::OnePointFive:
      return ONE5STOPBITS;
    case StopBits::Two:
      return TWOSTOPBITS;
    case StopBits::One:
      return ONESTOPBIT;
  }
  return ONESTOPBIT;
}

// Raw 8-bit line at the given settings: binary, no parity, no flow control
// of any kind, DTR and RTS as the settings say, no byte replaced or dropped.
DCB LineState(const LineSettings& settings) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = static_cast<DWORD>(settings.BitRate);
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;  // no checking: every byte arrives as it was received
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = settings.DtrOn ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = settings.RtsOn ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  dcb.fAbortOnError = FALSE;
  // Unused without XON/XOFF, but some drivers refuse equal characters or
  // limits beyond their buffer.
  dcb.XonLim = static_cast<WORD>(kInputBufferBytes / 4);
  dcb.XoffLim = static_cast<WORD>(kInputBufferBytes / 4);
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = StopBitsCode(settings.Stop);
  return dcb;
}

// 0 or the error code that makes the settings impossible.
int CheckSettings(const LineSettings& settings) {
  return settings.BitRate > 0 ? 0 : ERROR_INVALID_PARAMETER;
}

int LastError() {
  const DWORD error = GetLastError();
  return error != 0 ? static_cast<int>(error) : kUnknownFailure;
}

// Owns a handle; closes it on destruction unless released.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = other.Release();
    }
    return *this;
  }
  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  void Reset() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
    }
  }
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The line as the driver holds it after opening, for the trace.
std::string LineAsSet(HANDLE port) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port, &dcb)) {
    return "settings not readable";
  }
  static const char* const kParity[] = {"no parity", "odd parity", "even parity", "mark parity",
                                        "space parity"};
  static const char* const kStop[] = {", 1 stop bit", ", 1.5 stop bits", ", 2 stop bits"};
  return std::to_string(dcb.BaudRate) + " bit/s, " + std::to_string(dcb.ByteSize) +
         " data bits, " + (dcb.Parity <= 4 ? kParity[dcb.Parity] : "parity ?") +
         (dcb.StopBits <= 2 ? kStop[dcb.StopBits] : ", stop bits ?") +
         (dcb.fOutxCtsFlow || dcb.fOutX ? ", flow control" : ", no flow control") +
         (dcb.fDtrControl == DTR_CONTROL_DISABLE ? ", DTR off" : ", DTR on") +
         (dcb.fRtsControl == RTS_CONTROL_DISABLE ? ", RTS off" : ", RTS on");
}

class WindowsSerialPort final : public SerialPort {
 public:
  ~WindowsSerialPort() override { Close(); }

  int Open(const PortSpec& spec, const LineSettings& settings) override {
    if (port_.Valid()) {
      return ERROR_BUSY;
    }
    if (const int error = CheckSettings(settings); error != 0) {
      return error;
    }
    const std::wstring path = WideFromUtf8(spec.DevicePath);
    if (path.empty()) {
      return ERROR_FILE_NOT_FOUND;
    }
    // Share mode 0: nobody else opens the port while we hold it.
    UniqueHandle port(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (!port.Valid()) {
      return LastError();
    }
    // The driver may have raised DTR and RTS while opening; drop the ones the
    // settings hold off at once, so that the emulator's target sees as short
    // a glitch as possible. A line without modem lines refuses, which is fine.
    if (!settings.DtrOn) {
      EscapeCommFunction(port.Get(), CLRDTR);
    }
    if (!settings.RtsOn) {
      EscapeCommFunction(port.Get(), CLRRTS);
    }
    SetupComm(port.Get(), kInputBufferBytes, kOutputBufferBytes);  // a hint; may be refused
    DCB dcb = LineState(settings);
    if (!SetCommState(port.Get(), &dcb)) {
      return LastError();
    }
    const DWORD stallMs = WriteStallLimitMs(settings.BitRate);
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;  // no limit until ReadByte sets one
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = stallMs;
    if (!SetCommTimeouts(port.Get(), &timeouts)) {
      return LastError();
    }
    port_ = std::move(port);
    timeouts_ = timeouts;
    pending_ = 0;
    next_ = 0;
    if (Tracing()) {
      TraceLine("opened " + spec.DevicePath + ": " + LineAsSet(port_.Get()));
    }
    return 0;
  }

  int Close() override {
    if (!port_.Valid()) {
      return 0;
    }
    pending_ = 0;
    next_ = 0;
    return CloseHandle(port_.Release()) ? 0 : LastError();
  }

  bool IsOpen() const override { return port_.Valid(); }

  // A write that the device does not take within the stall limit (the write
  // timeout set at open) ends with ERROR_TIMEOUT; any progress restarts it.
  int Write(const char* data, std::size_t size) override {
    if (!port_.Valid()) {
      return ERROR_INVALID_HANDLE;
    }
    while (size > 0) {
      const DWORD chunk = size > std::numeric_limits<DWORD>::max() / 2
                              ? std::numeric_limits<DWORD>::max() / 2
                              : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(port_.Get(), data, chunk, &written, nullptr)) {
        return LastError();
      }
      if (written == 0) {
        return ERROR_TIMEOUT;
      }
      data += written;
      size -= written;
    }
    return 0;
  }

  // One byte with the whole time as the port's total read timeout: the read
  // returns as soon as that byte is there. Whatever else arrived with it is
  // fetched at once (its count from ClearCommError), so that later bytes do
  // not each pay for a system call with a timeout.
  ReadResult ReadByte(int timeoutMs) override {
    if (!port_.Valid()) {
      return Failed(ERROR_INVALID_HANDLE);
    }
    if (next_ < pending_) {
      return Byte(input_[next_++]);
    }
    // kNoTimeLimit (any negative time): all read timeouts 0 wait without limit.
    const DWORD totalMs = timeoutMs < 0 ? 0 : (timeoutMs == 0 ? 1 : static_cast<DWORD>(timeoutMs));
    if (const int error = SetReadTimeout(totalMs); error != 0) {
      return Failed(error);
    }
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(port_.Get(), input_, 1, &got, nullptr)) {
        return Failed(LastError());
      }
      if (got == 1) {
        break;
      }
      if (totalMs != 0) {
        return ReadResult{ReadStatus::TimedOut, 0, 0};
      }
      // Without a limit a read may still come back empty (a driver's own
      // limit); the wait goes on.
    }
    pending_ = 1;
    next_ = 1;
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(port_.Get(), &errors, &status) && status.cbInQue > 0) {
      const DWORD more = status.cbInQue < kInputChunk - 1 ? status.cbInQue : kInputChunk - 1;
      DWORD got = 0;
      if (ReadFile(port_.Get(), input_ + 1, more, &got, nullptr)) {
        pending_ += got;
      }
    }
    return Byte(input_[0]);
  }

  int SetDtr(bool on) override {
    if (!port_.Valid()) {
      return ERROR_INVALID_HANDLE;
    }
    return EscapeCommFunction(port_.Get(), on ? SETDTR : CLRDTR) ? 0 : LastError();
  }

  int DiscardInput() override {
    if (!port_.Valid()) {
      return ERROR_INVALID_HANDLE;
    }
    if (next_ < pending_ && Tracing()) {
      TraceLine("stale input dropped",
                std::string_view(reinterpret_cast<const char*>(input_ + next_), pending_ - next_));
    }
    pending_ = 0;
    next_ = 0;
    return PurgeComm(port_.Get(), PURGE_RXCLEAR) ? 0 : LastError();
  }

 private:
  static ReadResult Byte(unsigned char byte) { return ReadResult{ReadStatus::Byte, byte, 0}; }
  static ReadResult Failed(int error) {
    return ReadResult{ReadStatus::Failed, 0, error != 0 ? error : kUnknownFailure};
  }

  // Changes the port's total read timeout only when it differs from the last one.
  int SetReadTimeout(DWORD totalMs) {
    if (timeouts_.ReadTotalTimeoutConstant == totalMs) {
      return 0;
    }
    COMMTIMEOUTS timeouts = timeouts_;
    timeouts.ReadTotalTimeoutConstant = totalMs;
    if (!SetCommTimeouts(port_.Get(), &timeouts)) {
      return LastError();
    }
    timeouts_ = timeouts;
    return 0;
  }

  UniqueHandle port_;
  COMMTIMEOUTS timeouts_{};
  // Bytes read from the driver and not yet handed out: input_[next_, pending_).
  unsigned char input_[kInputChunk] = {};
  DWORD pending_ = 0;
  DWORD next_ = 0;
};

}  // namespace

std::unique_ptr<SerialPort> CreatePlatformSerialPort() {
  return std::make_unique<WindowsSerialPort>();
}

}  // namespace rompush
