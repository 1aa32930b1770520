// The serial back end for Linux. The line is configured with termios2 (any
// bit rate as a plain number), so this file must not see <termios.h>: both
// define struct termios.
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include "base/deadline.h"
#include "base/stop_request.h"
#include "base/unique_fd.h"
#include "link/serial_port.h"

namespace rompush {
namespace {

using Clock = std::chrono::steady_clock;

// How long a write may wait for the device to take more bytes before the
// device counts as stuck: the time a full output buffer takes on the line,
// plus a margin. Without flow control a working port never waits longer.
constexpr long long kOutputBufferBytes = 4096;
constexpr long long kWriteStallMarginMs = 2000;

int WriteStallLimitMs(std::int32_t bitRate) {
  const long long bitsPerByte = 12;  // start, 8 data, parity, 2 stop bits
  return static_cast<int>(kWriteStallMarginMs + kOutputBufferBytes * bitsPerByte * 1000 / bitRate);
}
// Bytes taken from the device per read(); the rest of what arrived stays in
// the back end's own buffer for the next reads.
constexpr std::size_t kInputChunk = 256;

// ioctl() and flock(), tried again when a signal interrupts them: 0 or -1
// with errno as the call left it.
template <typename Call>
int Retried(const Call& call) {
  int result = 0;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

int Ioctl(int fd, unsigned long request) {
  return Retried([&] { return ::ioctl(fd, request); });
}

template <typename T>
int Ioctl(int fd, unsigned long request, T* arg) {
  return Retried([&] { return ::ioctl(fd, request, arg); });
}

// Pseudo-terminal slaves (Unix98 and the old BSD kind). Their exclusive flag
// stays with the line while its master is open, also after our last close
// and after a process that was killed; on a real serial device it goes with
// the last close.
bool IsPseudoTerminal(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
    return false;
  }
  const unsigned type = major(info.st_rdev);
  constexpr unsigned kUnix98SlaveFirst = 136;  // UNIX98_PTY_SLAVE_MAJOR, 8 majors
  constexpr unsigned kBsdSlave = 3;            // ttyp0...
  return (type >= kUnix98SlaveFirst && type < kUnix98SlaveFirst + 8) || type == kBsdSlave;
}

// 0 or the error number that makes the settings impossible on this system.
int CheckSettings(const LineSettings& settings) { return settings.BitRate > 0 ? 0 : EINVAL; }

// The kernel driver of the tty device open on fd ("ftdi_sio"), from sysfs;
// empty when there is none (a pseudo-terminal).
std::string DriverOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    return {};
  }
  const std::string link = "/sys/dev/char/" + std::to_string(major(info.st_rdev)) + ":" +
                           std::to_string(minor(info.st_rdev)) + "/device/driver";
  char target[256];
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
    return {};
  }
  const std::string path(target, static_cast<std::size_t>(length));
  return path.substr(path.rfind('/') + 1);
}

// ftdi_sio gives the chip a divisor of 3 MHz in 14 bits: below 183 baud it
// overflows, and the chip runs at another rate (275 for 110) while the
// driver keeps the rate asked for.
constexpr std::int32_t kFtdiLowestRate = 183;

// 0, or ERANGE when the driver does not run the line at the rate asked for:
// the 8250 keeps its previous rate for one above its clock's reach and says
// so only in the settings read back; ftdi_sio says nothing below its range.
int CheckRateTaken(int fd, std::int32_t rate) {
  termios2 tio{};
  if (Ioctl(fd, TCGETS2, &tio) != 0) {
    return errno;
  }
  if (tio.c_ospeed != static_cast<speed_t>(rate) ||
      (rate < kFtdiLowestRate && DriverOf(fd) == "ftdi_sio")) {
    return ERANGE;
  }
  return 0;
}

// Raw 8-bit line at the given settings, no flow control, DTR and RTS dropped
// when the port is closed.
int ConfigureLine(int fd, const LineSettings& settings) {
  termios2 tio{};
  if (Ioctl(fd, TCGETS2, &tio) != 0) {
    return errno;
  }
  tio.c_iflag = 0;  // no parity checking: every byte arrives as it was received
  tio.c_oflag = 0;
  tio.c_lflag = 0;
  tio.c_cflag = CLOCAL | CREAD | HUPCL | BOTHER | CS8;
  // 1.5 stop bits do not exist here; a receiver set to 1.5 accepts 2.
  if (settings.Stop == StopBits::Two || settings.Stop == StopBits::OnePointFive) {
    tio.c_cflag |= CSTOPB;
  }
  tio.c_cflag |= BOTHER << IBSHIFT;
  tio.c_ispeed = static_cast<speed_t>(settings.BitRate);
  tio.c_ospeed = static_cast<speed_t>(settings.BitRate);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (Ioctl(fd, TCSETS2, &tio) != 0) {
    return errno;
  }
  return CheckRateTaken(fd, settings.BitRate);
}

// USB-serial adapters hold lone bytes back for their latency timer (16 ms on
// FTDI chips) unless asked for low latency. Ports that cannot do it refuse;
// that changes nothing for them.
void RequestLowLatency(int fd) {
  serial_struct serial{};
  if (Ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0) {
    return;
  }
  serial.flags |= ASYNC_LOW_LATENCY;
  Ioctl(fd, TIOCSSERIAL, &serial);
}

// The line as the driver holds it after opening, for the trace: the
// settings read back, and the modem lines.
std::string LineAsSet(int fd) {
  termios2 tio{};
  if (Ioctl(fd, TCGETS2, &tio) != 0) {
    return "settings not readable";
  }
  const tcflag_t size = tio.c_cflag & CSIZE;
  const int dataBits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
  std::string text = std::to_string(tio.c_ospeed) + " bit/s, " + std::to_string(dataBits) +
                     " data bits, " +
                     ((tio.c_cflag & PARENB) == 0 ? "no parity"
                      : (tio.c_cflag & PARODD) != 0 ? "odd parity"
                                                     : "even parity") +
                     ((tio.c_cflag & CSTOPB) != 0 ? ", 2 stop bits" : ", 1 stop bit") +
                     ((tio.c_cflag & CRTSCTS) != 0 ? ", RTS/CTS flow control" : ", no flow control");
  int lines = 0;
  if (Ioctl(fd, TIOCMGET, &lines) != 0) {
    return text + ", no modem lines";
  }
  return text + ((lines & TIOCM_DTR) != 0 ? ", DTR on" : ", DTR off") +
         ((lines & TIOCM_RTS) != 0 ? ", RTS on" : ", RTS off");
}

class LinuxSerialPort final : public SerialPort {
 public:
  ~LinuxSerialPort() override { Close(); }

  int Open(const PortSpec& port, const LineSettings& settings) override {
    if (fd_.Get() >= 0) {
      return EBUSY;
    }
    if (const int error = CheckSettings(settings); error != 0) {
      return error;
    }
    const std::string& device = port.DevicePath;
    if (device.empty()) {
      return ENOENT;
    }
    UniqueFd fd;
    do {
      fd.Reset(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    } while (fd.Get() < 0 && errno == EINTR);
    if (fd.Get() < 0) {
      return errno;
    }
    // The kernel raised DTR and RTS while opening; drop the ones the settings
    // hold off at once, so that the emulator's target sees as short a glitch
    // as possible. A device without modem lines (a pseudo-terminal) refuses,
    // which is fine.
    int lines = (settings.DtrOn ? 0 : TIOCM_DTR) | (settings.RtsOn ? 0 : TIOCM_RTS);
    if (lines != 0 && Ioctl(fd.Get(), TIOCMBIC, &lines) != 0 && errno != ENOTTY &&
        errno != EINVAL) {
      return errno;
    }
    // Exclusive use: flock refuses a second holder (root included), and the
    // kernel drops it with the holder, however the holder ends.
    if (Retried([&] { return ::flock(fd.Get(), LOCK_EX | LOCK_NB); }) != 0) {
      return errno == EWOULDBLOCK ? EBUSY : errno;
    }
    if (const int error = ConfigureLine(fd.Get(), settings); error != 0) {
      return error;
    }
    RequestLowLatency(fd.Get());
    // Last, so that no failure above leaves the flag behind: it refuses a
    // second open() of the device to other users than root. Only where the
    // kernel clears it with the last close: a pseudo-terminal would keep it
    // after a killed run and lock its own user out.
    pseudoTerminal_ = IsPseudoTerminal(fd.Get());
    exclusiveFlag_ = !pseudoTerminal_ && Ioctl(fd.Get(), TIOCEXCL) == 0;
    fd_ = std::move(fd);
    name_ = port.Text == device ? device : port.Text + " (" + device + ")";
    writeStallLimitMs_ = WriteStallLimitMs(settings.BitRate);
    pending_ = 0;
    next_ = 0;
    if (Tracing()) {
      serial_struct serial{};
      const bool lowLatency =
          Ioctl(fd_.Get(), TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY) != 0;
      TraceLine("opened " + device + ": " + LineAsSet(fd_.Get()) +
                (lowLatency ? ", low latency" : "") + (exclusiveFlag_ ? ", exclusive" : ""));
    }
    return 0;
  }

  int Close() override {
    if (fd_.Get() < 0) {
      return 0;
    }
    if (exclusiveFlag_) {
      Ioctl(fd_.Get(), TIOCNXCL);  // the last close clears it as well
      exclusiveFlag_ = false;
    }
    pending_ = 0;
    next_ = 0;
    // An interrupted close has closed the descriptor all the same.
    return ::close(fd_.Release()) == 0 || errno == EINTR ? 0 : errno;
  }

  bool IsOpen() const override { return fd_.Get() >= 0; }

  int Write(const char* data, std::size_t size) override {
    if (fd_.Get() < 0) {
      return EBADF;
    }
    while (size > 0) {
      const ssize_t written = ::write(fd_.Get(), data, size);
      if (written > 0) {
        data += written;
        size -= static_cast<std::size_t>(written);
        continue;
      }
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return errno;
      }
      if (const int error = WaitUntilWritable(); error != 0) {
        return error;
      }
    }
    return 0;
  }

  ReadResult ReadByte(int timeoutMs) override {
    if (fd_.Get() < 0) {
      return Failed(EBADF);
    }
    if (next_ < pending_) {
      return Byte(input_[next_++]);
    }
    const bool limited = timeoutMs >= 0;  // kNoTimeLimit (any negative time): no limit
    // The common wait reads no clock: poll() either sees the byte within the
    // whole time or returns 0 once that time is up. Reading the clock around
    // every wait made a character transfer over a pseudo-terminal measurably
    // slower. Only a wake-up without a byte (a signal, a readiness that read()
    // does not confirm) needs the time left; the clock is read then, and the
    // rest of the wait runs from that moment, so a wait is never cut short.
    int waitMs = limited ? timeoutMs : -1;
    Clock::time_point deadline{};
    bool deadlineSet = false;
    const auto wokeWithoutByte = [&] {
      if (limited) {
        if (!deadlineSet) {
          deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
          deadlineSet = true;
        }
        waitMs = MillisecondsUntil(deadline);
      }
    };
    // Besides the device: the stop request's wake-up, and the report's pipe
    // (its reader going away shows as an error on our end of it).
    pollfd waiters[3] = {{fd_.Get(), POLLIN, 0},
                         {StopWakeDescriptor(), POLLIN, 0},
                         {WatchedWriteDescriptor(), 0, 0}};
    pollfd& waiter = waiters[0];
    for (;;) {
      if (StopRequested() != 0) {
        return Failed(EINTR);
      }
      const int ready = ::poll(waiters, 3, waitMs);
      if (ready > 0 && (waiters[2].revents & (POLLERR | POLLHUP)) != 0) {
        WatchedReaderGone();
        waiters[2].fd = -1;
      }
      if (ready == 0) {
        return ReadResult{ReadStatus::TimedOut, 0, 0};
      }
      if (ready < 0) {
        if (errno != EINTR) {
          return Failed(errno);
        }
        wokeWithoutByte();
        continue;
      }
      if (waiter.revents == 0) {
        wokeWithoutByte();  // the stop descriptor: the loop's check ends the wait
        continue;
      }
      if ((waiter.revents & POLLNVAL) != 0) {
        return Failed(EBADF);
      }
      const ssize_t count = ::read(fd_.Get(), input_, sizeof input_);
      if (count > 0) {
        pending_ = static_cast<std::size_t>(count);
        next_ = 1;
        return Byte(input_[0]);
      }
      if (count == 0) {
        return Failed(EIO);  // ready but empty: the other side hung up or the device is gone
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return Failed(errno);
      }
      if ((waiter.revents & (POLLHUP | POLLERR)) != 0) {
        return Failed(EIO);
      }
      wokeWithoutByte();
    }
  }

  int DiscardInput() override {
    if (fd_.Get() < 0) {
      return EBADF;
    }
    if (next_ < pending_ && Tracing()) {
      TraceLine("stale input dropped",
                std::string_view(reinterpret_cast<const char*>(input_ + next_), pending_ - next_));
    }
    pending_ = 0;
    next_ = 0;
    // Asking whether anything waits costs less than flushing every time: a
    // character transfer discards before each of its characters.
    pollfd waiter{fd_.Get(), POLLIN, 0};
    if (Retried([&] { return ::poll(&waiter, 1, 0); }) <= 0 || (waiter.revents & POLLIN) == 0) {
      return 0;
    }
    if (Tracing()) {
      // Read rather than only flushed, so that the trace shows them.
      const ssize_t count = ::read(fd_.Get(), input_, sizeof input_);
      if (count > 0) {
        TraceLine("stale input dropped",
                  std::string_view(reinterpret_cast<const char*>(input_), static_cast<std::size_t>(count)));
      }
    }
    return Ioctl(fd_.Get(), TCFLSH, reinterpret_cast<void*>(TCIFLUSH)) == 0 ? 0 : errno;
  }

  int SetDtr(bool on) override {
    if (fd_.Get() < 0) {
      return EBADF;
    }
    int lines = TIOCM_DTR;
    if (Ioctl(fd_.Get(), on ? TIOCMBIS : TIOCMBIC, &lines) == 0) {
      return 0;
    }
    const int error = errno;
    if (error == ENOTTY || error == EINVAL) {
      // The report line gives the system's words; this says what they mean.
      Note(
          name_ + (pseudoTerminal_ ? ": a pseudo-terminal" : ": the device") +
          " has no DTR line; the reset pulse (-Z) needs a serial port with modem lines");
    }
    return error;
  }

 private:
  static ReadResult Byte(unsigned char byte) { return ReadResult{ReadStatus::Byte, byte, 0}; }
  static ReadResult Failed(int error) {
    return ReadResult{ReadStatus::Failed, 0, error != 0 ? error : EIO};
  }

  int WaitUntilWritable() {
    pollfd waiters[2] = {{fd_.Get(), POLLOUT, 0}, {StopWakeDescriptor(), POLLIN, 0}};
    const pollfd& waiter = waiters[0];
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(writeStallLimitMs_);
    for (;;) {
      if (StopRequested() != 0) {
        return EINTR;
      }
      const int ready = ::poll(waiters, waiters[1].fd >= 0 ? 2 : 1, MillisecondsUntil(deadline));
      if (ready > 0 && waiter.revents == 0) {
        continue;  // the stop descriptor
      }
      if (ready > 0) {
        if ((waiter.revents & POLLNVAL) != 0) {
          return EBADF;
        }
        if ((waiter.revents & POLLOUT) == 0 && (waiter.revents & (POLLHUP | POLLERR)) != 0) {
          return EIO;
        }
        return 0;
      }
      if (ready == 0 && MillisecondsUntil(deadline) == 0) {
        return ETIMEDOUT;
      }
      if (ready < 0 && errno != EINTR) {
        return errno;
      }
    }
  }

  UniqueFd fd_;
  bool exclusiveFlag_ = false;  // TIOCEXCL set by us
  bool pseudoTerminal_ = false;
  std::string name_;  // the port and its device, as diagnostics name them
  int writeStallLimitMs_ = 0;
  // Bytes read from the device and not yet handed out: input_[next_, pending_).
  unsigned char input_[kInputChunk] = {};
  std::size_t pending_ = 0;
  std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<SerialPort> CreatePlatformSerialPort() {
  return std::make_unique<LinuxSerialPort>();
}

}  // namespace rompush
