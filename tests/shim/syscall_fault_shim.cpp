// A fault injector for the end-to-end tests, loaded with LD_PRELOAD into
// rompush: the system calls on one serial device fail now and then, as a
// flaky adapter, a busy kernel or a signal would make them fail.
//
// Environment:
//   ROMPUSH_SHIM_DEVICE  the device whose calls get faults (e.g. /dev/pts/3);
//                        every other file is left alone
//   ROMPUSH_SHIM_SEED    decides everything: the same seed gives the same
//                        fault at the same call number again
//   ROMPUSH_SHIM_LOG     file that gets one line per injected fault:
//                        "<call number> <function> <fault>"
//
// Soft faults (EINTR, EAGAIN, short reads and writes) come at about one call
// in twelve; a run whose seed asks for it also gets one hard fault (EIO or
// ENXIO) at the k-th call of one function (open, ioctl, read, write or
// close), function and k picked by the seed.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

enum class Fault { None, Eintr, Eagain, Short, Eio, Enxio };

const char* Name(Fault fault) {
  switch (fault) {
    case Fault::Eintr:
      return "EINTR";
    case Fault::Eagain:
      return "EAGAIN";
    case Fault::Short:
      return "short";
    case Fault::Eio:
      return "EIO";
    case Fault::Enxio:
      return "ENXIO";
    case Fault::None:
      break;
  }
  return "none";
}

int ErrorOf(Fault fault) {
  switch (fault) {
    case Fault::Eintr:
      return EINTR;
    case Fault::Eagain:
      return EAGAIN;
    case Fault::Eio:
      return EIO;
    case Fault::Enxio:
      return ENXIO;
    default:
      return 0;
  }
}

std::uint64_t Mix(std::uint64_t x) {  // splitmix64
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The functions with a hard fault, and how many of their calls a run makes
// at most before the transfer is under way.
struct HardTarget {
  const char* function;
  std::uint64_t calls;
};
constexpr HardTarget kHardTargets[] = {
    {"open", 1}, {"ioctl", 4}, {"read", 80}, {"write", 80}, {"close", 1}};

struct State {
  bool ready = false;
  const char* device = nullptr;
  std::uint64_t seed = 0;
  const char* hardFunction = nullptr;  // none: no hard fault in this run
  std::uint64_t hardAt = 0;            // its call number among that function's calls
  std::uint64_t hardCalls = 0;         // calls of that function so far
  Fault hardKind = Fault::Eio;
  std::uint64_t calls = 0;
  int fd = -1;  // the device's descriptor while it is open
  FILE* log = nullptr;
};

State& Shim() {
  static State state;
  if (!state.ready) {
    state.ready = true;
    state.device = std::getenv("ROMPUSH_SHIM_DEVICE");
    const char* seed = std::getenv("ROMPUSH_SHIM_SEED");
    state.seed = seed != nullptr ? std::strtoull(seed, nullptr, 10) : 0;
    const std::uint64_t pick = Mix(state.seed ^ 0x5EED);
    if (pick % 2 == 0) {
      const HardTarget& target = kHardTargets[(pick >> 4) % std::size(kHardTargets)];
      state.hardFunction = target.function;
      state.hardAt = 1 + (pick >> 12) % target.calls;
      state.hardKind = (pick >> 40) % 2 == 0 ? Fault::Eio : Fault::Enxio;
    }
    if (const char* path = std::getenv("ROMPUSH_SHIM_LOG")) {
      state.log = std::fopen(path, "ae");
    }
  }
  return state;
}

template <typename T>
T Real(const char* name) {
  return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

// The fault for the next call on the device, from those the call can show.
Fault Decide(const char* function, bool canAgain, bool canShort, bool canHard) {
  State& s = Shim();
  const std::uint64_t call = ++s.calls;
  Fault fault = Fault::None;
  const bool hardHere = s.hardFunction != nullptr && std::strcmp(function, s.hardFunction) == 0 &&
                        ++s.hardCalls == s.hardAt;
  if (canHard && hardHere) {
    fault = s.hardKind;
  } else {
    const std::uint64_t r = Mix(s.seed * 0x100000001B3ull + call);
    if (r % 12 == 0) {
      switch ((r >> 16) % 3) {
        case 0:
          fault = Fault::Eintr;
          break;
        case 1:
          fault = canAgain ? Fault::Eagain : Fault::Eintr;
          break;
        default:
          fault = canShort ? Fault::Short : Fault::Eintr;
          break;
      }
    }
  }
  if (fault != Fault::None && s.log != nullptr) {
    std::fprintf(s.log, "%llu %s %s\n", static_cast<unsigned long long>(call), function,
                 Name(fault));
    std::fflush(s.log);
  }
  return fault;
}

bool IsDevice(const char* path) {
  const State& s = Shim();
  return s.device != nullptr && path != nullptr && std::strcmp(path, s.device) == 0;
}

bool IsDeviceFd(int fd) { return fd >= 0 && fd == Shim().fd; }

int Fail(Fault fault) {
  errno = ErrorOf(fault);
  return -1;
}

int OpenWith(int (*real)(const char*, int, ...), const char* path, int flags, mode_t mode) {
  if (IsDevice(path)) {
    const Fault fault = Decide("open", false, false, true);
    if (fault != Fault::None) return Fail(fault);
  }
  const int fd = real(path, flags, mode);
  if (fd >= 0 && IsDevice(path)) Shim().fd = fd;
  return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  static const auto real = Real<int (*)(const char*, int, ...)>("open");
  return OpenWith(real, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  static const auto real = Real<int (*)(const char*, int, ...)>("open64");
  return OpenWith(real, path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t count) {
  static const auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
  if (IsDeviceFd(fd)) {
    const Fault fault = Decide("read", true, count > 1, true);
    if (fault == Fault::Short) return real(fd, buffer, 1);
    if (fault != Fault::None) return Fail(fault);
  }
  return real(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  if (IsDeviceFd(fd)) {
    const Fault fault = Decide("write", true, count > 1, true);
    if (fault == Fault::Short) return real(fd, buffer, count / 2);
    if (fault != Fault::None) return Fail(fault);
  }
  return real(fd, buffer, count);
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
  static const auto real = Real<int (*)(struct pollfd*, nfds_t, int)>("poll");
  for (nfds_t i = 0; i < count; ++i) {
    if (IsDeviceFd(fds[i].fd)) {
      // poll() knows no EAGAIN or short result: a signal is what it can meet.
      if (Decide("poll", false, false, false) != Fault::None) return Fail(Fault::Eintr);
      break;
    }
  }
  return real(fds, count, timeout);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  static const auto real = Real<int (*)(int, unsigned long, ...)>("ioctl");
  if (IsDeviceFd(fd)) {
    const Fault fault = Decide("ioctl", false, false, true);
    if (fault != Fault::None) return Fail(fault);
  }
  return real(fd, request, arg);
}

int tcsetattr(int fd, int action, const struct termios* settings) {
  static const auto real = Real<int (*)(int, int, const struct termios*)>("tcsetattr");
  if (IsDeviceFd(fd)) {
    const Fault fault = Decide("tcsetattr", false, false, true);
    if (fault != Fault::None) return Fail(fault);
  }
  return real(fd, action, settings);
}

int close(int fd) {
  static const auto real = Real<int (*)(int)>("close");
  if (!IsDeviceFd(fd)) return real(fd);
  Shim().fd = -1;
  const Fault fault = Decide("close", false, false, true);
  const int result = real(fd);
  // Linux closes the descriptor whatever close() then reports.
  return fault != Fault::None ? Fail(fault) : result;
}

}  // extern "C"
