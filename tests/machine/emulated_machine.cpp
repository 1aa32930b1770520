/*
 * Boots a guest under QEMU and runs test cases in it through two channels. The console, on QEMU's
 * stdin and stdout, carries scripts in and marker lines starting with @@ out; the monitor socket
 * carries JSON commands that unplug, plug and rewire the emulated serial devices. The constructor
 * returns only once the guest has reported ready. A case is then Start, any WaitForEvent calls,
 * and Finish, all reading the same console stream, so a line taken by one is gone for the next.
 * Once Kill has cleared alive_, these calls return without touching the console.
 */
#include "machine/emulated_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rompush::machine {
namespace {

using Clock = std::chrono::steady_clock;

// Cut to whole milliseconds, so less than one left counts as zero, and negative once the time is
// past.
long long MillisLeft(Clock::time_point end) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
}

// Appends what fd has within the time left; false at the deadline or the end.
bool ReadInto(int fd, std::string& buffer, Clock::time_point end) {
  for (;;) {
    const long long left = MillisLeft(end);
    // This check must come before poll, which takes a negative timeout as no limit and would wait
    // for ever.
    if (left <= 0) return false;
    pollfd poll_fd{fd, POLLIN, 0};
    const int ready = poll(&poll_fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    // Nothing was lost, so the loop goes round again with the time left worked out anew; retries
    // cannot stretch the deadline.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

// Moves the first complete line out of buffer, without its line end: "ab\r\ncd" gives "ab" and
// leaves "cd". Without a newline both strings stay as they are, so a line received in pieces is
// completed by later reads.
bool TakeLine(std::string& buffer, std::string& line) {
  const std::size_t end = buffer.find('\n');
  if (end == std::string::npos) return false;
  line = buffer.substr(0, end);
  buffer.erase(0, end + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// A pipe or socket may take only part of the text, so the loop goes on from what was accepted
// until all of it is written.
void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("writing to QEMU failed");
    done += static_cast<std::size_t>(n);
  }
}

std::string Base64Decode(const std::string& text) {
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    const std::size_t digit = kDigits.find(c);
    if (digit == std::string::npos) continue;  // '=', line ends
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace

EmulatedMachine::EmulatedMachine(const MachineArchitecture& arch, const std::string& uartPath,
                                 const std::string& usbPath, const std::string& dataDir,
                                 std::chrono::milliseconds bootDeadline) {
  const auto start = Clock::now();
  // One end time covers the whole start, so time spent building the initramfs is taken from what
  // the guest has left to boot. bootSeconds_ counts from the same start.
  const auto end = start + bootDeadline;
  const std::string initramfs = dir_.File("initramfs.gz");
  const std::string sourceDir = std::string(TESTS_SOURCE_DIR) + "/machine/";
  std::vector<std::string> initramfsArgs = {sourceDir + "make_initramfs.sh", initramfs,
                                            sourceDir + "guest_init.sh", arch.Rompush,
                                            arch.Busybox, arch.ModulesDir, arch.Sysroot, dataDir};
  // The modules go last because their number varies; the arguments before them have fixed
  // positions.
  initramfsArgs.insert(initramfsArgs.end(), arch.Modules.begin(), arch.Modules.end());
  test::ProcessResult made = test::RunProcess("/bin/bash", initramfsArgs, bootDeadline);
  if (!made.Exited || made.ExitStatus != 0) {
    throw std::runtime_error("the initramfs could not be built: " + made.Stderr);
  }

  const std::string monitorPath = dir_.File("qmp.sock");
  // With panic=-1 a panicking guest kernel reboots at once, and -no-reboot turns that into the end
  // of QEMU. The console then reaches its end and the wait for the guest stops early instead of
  // using up the deadline.
  std::vector<std::string> args = {
      arch.Qemu, "-accel", "tcg", "-m", "256", "-nodefaults", "-no-user-config",
      "-display", "none", "-no-reboot", "-kernel", arch.Kernel, "-initrd", initramfs, "-append",
      "console=" + arch.Console + " quiet loglevel=1 panic=-1 guestconsole=" + arch.Console,
      // The console on QEMU's stdin and stdout; the UART under test on a
      // simulator's pseudo-terminal (the board options put both in the guest).
      "-chardev", "stdio,id=console,signal=off", "-chardev", "serial,id=uart,path=" + uartPath};
  args.insert(args.end(), arch.BoardOptions.begin(), arch.BoardOptions.end());
  // The ids set here, usb0, ftdi0 and xhci.0, are the names by which UnplugAdapter and PlugAdapter
  // address these parts later. The trace events go to the file that TraceSince reads.
  args.insert(args.end(),
              {"-device", "qemu-xhci,id=xhci", "-chardev", "serial,id=usb0,path=" + usbPath, "-device",
        "usb-serial,chardev=usb0,id=ftdi0,bus=xhci.0", "-qmp",
        "unix:" + monitorPath + ",server=on,wait=off", "-msg", "timestamp=on", "-D",
        dir_.File("trace.txt"), "-trace", "usb_serial_set_baud", "-trace", "usb_serial_set_data",
        "-trace", "usb_serial_handle_control", "-trace", "usb_serial_unsupported_*"});
  for (const std::string& event : arch.TraceEvents) {
    args.push_back("-trace");
    args.push_back(event);
  }

  int in[2];
  int out[2];
  // O_CLOEXEC closes the original pipe ends when QEMU is executed, while the copies made by dup2
  // stay open. QEMU thus does not hold the far ends of its own pipes.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until execvp.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::string errorFile = dir_.File("qemu.err");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, STDERR_FILENO);
    execvp(argv[0], argv.data());
    // Reached only if execvp failed. _exit leaves without running the parent's exit handlers or
    // flushing its copied output buffers a second time.
    _exit(127);
  }
  // The parent has to give up the child's ends: with out[1] still open here, reading the console
  // would never report the end when QEMU dies.
  close(in[0]);
  close(out[1]);
  consoleIn_ = in[1];
  consoleOut_ = out[0];

  // The monitor's socket appears once QEMU has parsed its options.
  while (monitor_ < 0 && MillisLeft(end) > 0) {
    struct stat info{};
    if (stat(monitorPath.c_str(), &info) == 0) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", monitorPath.c_str());
      // The socket's file can be there before QEMU listens on it, so a refused connection is no
      // failure; the loop closes the descriptor and tries again.
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        monitor_ = fd;
        break;
      }
      close(fd);
    }
    // QEMU announces nothing before the socket is there: wait for its
    // output or its end, a tenth of a second at most, then look again.
    pollfd poll_fd{consoleOut_, POLLIN, 0};
    // What is read here stays in consoleBuffer_, so early guest output is still seen by the loop
    // that waits for @@READY.
    if (poll(&poll_fd, 1, 100) > 0) ReadInto(consoleOut_, consoleBuffer_, end);
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // waitpid has already reaped the process, so its number must not be used for a kill any
      // more.
      pid_ = -1;
      throw std::runtime_error("QEMU ended at start: " + test::ReadFileBytes(errorFile));
    }
  }
  std::string greeting;
  // The monitor speaks first with a greeting line, and it accepts other commands only after
  // qmp_capabilities. The destructor does not run for a constructor that throws, so QEMU is killed
  // here before the exception.
  if (monitor_ < 0 || !ReadMonitorLine(greeting, end) ||
      Monitor(R"({"execute":"qmp_capabilities"})", std::chrono::seconds(10)).find("return") ==
          std::string::npos) {
    Kill();
    throw std::runtime_error("QEMU's monitor did not answer: " + test::ReadFileBytes(errorFile));
  }

  std::string line;
  while (ReadConsoleLine(line, end)) {
    // Both markers are looked for anywhere in the line, as boot output may stand before them; the
    // case markers in Finish have to match from the line's start.
    if (line.find("@@BOOTERROR") != std::string::npos) {
      Kill();
      throw std::runtime_error("the guest could not start: " + line);
    }
    if (line.find("@@READY") != std::string::npos) {
      alive_ = true;
      bootSeconds_ = std::chrono::duration<double>(Clock::now() - start).count();
      return;
    }
  }
  Kill();
  throw std::runtime_error("the guest was not ready in time: " + test::ReadFileBytes(errorFile));
}

EmulatedMachine::~EmulatedMachine() {
  if (alive_) {
    // WriteAll throws if QEMU no longer takes input, and an exception leaving a destructor would
    // end the test program.
    try {
      SendLine("@@POWEROFF");
    } catch (const std::exception&) {
    }
    // The guest powers off at once; QEMU then ends by itself.
    pollfd poll_fd{consoleOut_, POLLIN, 0};
    const auto end = Clock::now() + std::chrono::seconds(10);
    // The output is read and thrown away so that QEMU cannot block on a full pipe while shutting
    // down. A read of 0 means it has closed its end.
    while (MillisLeft(end) > 0 && poll(&poll_fd, 1, static_cast<int>(MillisLeft(end))) > 0) {
      char chunk[4096];
      if (read(consoleOut_, chunk, sizeof chunk) <= 0) break;
    }
  }
  // Needed after an orderly end too, because it reaps the process; a guest still running after ten
  // seconds is ended by force.
  Kill();
  for (int fd : {consoleIn_, consoleOut_, monitor_}) {
    if (fd >= 0) close(fd);
  }
}

// Can be called repeatedly: once pid_ is -1 there is nothing left to do. It first reaps a process
// that has already ended, and only otherwise sends SIGKILL and waits, starting again when a signal
// interrupts the wait.
void EmulatedMachine::Kill() {
  alive_ = false;
  if (pid_ <= 0) return;
  if (waitpid(pid_, nullptr, WNOHANG) != pid_) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

bool EmulatedMachine::ReadConsoleLine(std::string& line, Clock::time_point end) {
  // Buffered lines come first, so a line that has already arrived is returned even when the
  // deadline is past.
  while (!TakeLine(consoleBuffer_, line)) {
    if (!ReadInto(consoleOut_, consoleBuffer_, end)) return false;
  }
  return true;
}

bool EmulatedMachine::ReadMonitorLine(std::string& line, Clock::time_point end) {
  while (!TakeLine(monitorBuffer_, line)) {
    if (!ReadInto(monitor_, monitorBuffer_, end)) return false;
  }
  return true;
}

// Sends one command and returns the next line that is not an event, or an empty string at the
// deadline. Callers look for "return" in it, so an error reply and a missing one both count as
// failure.
std::string EmulatedMachine::Monitor(const std::string& command,
                                     std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  WriteAll(monitor_, command + "\n");
  std::string line;
  while (ReadMonitorLine(line, end)) {
    if (line.find("\"event\"") != std::string::npos) {
      // Events can arrive between a command and its reply. They are kept for WaitForMonitorEvent,
      // which would otherwise wait for something already read.
      monitorEvents_.push_back(line);
      continue;
    }
    return line;
  }
  return "";
}

bool EmulatedMachine::WaitForMonitorEvent(const std::string& event,
                                          std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  const std::string wanted = "\"" + event + "\"";
  for (;;) {
    // The kept events are searched before anything is read, since the wanted one may have come in
    // during the command that caused it. A match is removed, so each occurrence satisfies one
    // wait.
    for (auto it = monitorEvents_.begin(); it != monitorEvents_.end(); ++it) {
      if (it->find(wanted) != std::string::npos) {
        monitorEvents_.erase(it);
        return true;
      }
    }
    std::string line;
    if (!ReadMonitorLine(line, end)) return false;
    monitorEvents_.push_back(line);
  }
}

void EmulatedMachine::SendLine(const std::string& line) { WriteAll(consoleIn_, line + "\n"); }

void EmulatedMachine::Start(const std::string& name, const std::string& script) {
  // Name and time are set even when the guest is gone, because Finish uses them for its result.
  caseName_ = name;
  caseStart_ = Clock::now();
  if (!alive_) return;
  std::string text = script;
  // The @@RUN marker has to stand on a line of its own: "ls" becomes "ls", a newline, then the
  // marker with the case's name.
  if (!text.empty() && text.back() != '\n') text += '\n';
  WriteAll(consoleIn_, text + "@@RUN " + name + "\n");
}

// Lines that do not match are dropped, so events must be awaited in the order in which the script
// reports them, and before Finish.
bool EmulatedMachine::WaitForEvent(const std::string& event, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  std::string line;
  while (alive_ && ReadConsoleLine(line, end)) {
    if (line == "@@EVENT " + event) return true;
  }
  return false;
}

GuestResult EmulatedMachine::Finish(std::chrono::milliseconds deadline) {
  GuestResult result;
  const auto end = Clock::now() + deadline;
  std::string line;
  // Points to the stream that the current lines belong to. While it is null, lines such as
  // leftover events are ignored.
  std::string* into = nullptr;
  std::string out;
  std::string err;
  while (alive_ && ReadConsoleLine(line, end)) {
    if (line == "@@OUT " + caseName_) {
      into = &out;
    } else if (line == "@@ERR " + caseName_) {
      into = &err;
    } else if (line.rfind("@@EXIT " + caseName_ + " ", 0) == 0) {
      result.Ended = true;
      // The marker with its space is 7 characters, then come the name and one more space. For
      // "@@EXIT boot 3" that is 7 + 4 + 1 = 12, where the 3 stands.
      result.ExitStatus = std::stoi(line.substr(7 + caseName_.size() + 1));
      break;
    } else if (into != nullptr) {
      *into += line;
    }
  }
  result.Millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - caseStart_).count();
  if (!result.Ended) {
    // The console is lost mid-case: nothing after this can be trusted.
    Kill();
    return result;
  }
  // Decoded only now, from all lines joined, so it does not matter where the guest broke the
  // Base64 text.
  result.Stdout = Base64Decode(out);
  result.Stderr = Base64Decode(err);
  return result;
}

GuestResult EmulatedMachine::Run(const std::string& name, const std::string& script,
                                 std::chrono::milliseconds deadline) {
  Start(name, script);
  return Finish(deadline);
}

// The order matters: the chardev is in use until the device is gone, so DEVICE_DELETED is awaited
// before the chardev is removed.
bool EmulatedMachine::UnplugAdapter() {
  if (Monitor(R"({"execute":"device_del","arguments":{"id":"ftdi0"}})", std::chrono::seconds(10))
          .find("\"return\"") == std::string::npos ||
      !WaitForMonitorEvent("DEVICE_DELETED", std::chrono::seconds(10))) {
    return false;
  }
  adapterPlugged_ = false;
  const std::string id = "usb" + std::to_string(usbChardev_);
  return Monitor(R"({"execute":"chardev-remove","arguments":{"id":")" + id + R"("}})",
                 std::chrono::seconds(10))
             .find("\"return\"") != std::string::npos;
}

bool EmulatedMachine::PlugAdapter(const std::string& usbPath) {
  // Every plugging takes a new chardev name, so usb0 is followed by usb1. The device id ftdi0 is
  // used again, so the old adapter has to be unplugged first.
  const std::string id = "usb" + std::to_string(++usbChardev_);
  adapterPlugged_ = Monitor(R"({"execute":"chardev-add","arguments":{"id":")" + id +
                     R"(","backend":{"type":"serial","data":{"device":")" + usbPath + R"("}}}})",
                 std::chrono::seconds(10))
                 .find("\"return\"") != std::string::npos &&
         Monitor(R"({"execute":"device_add","arguments":{"driver":"usb-serial","id":"ftdi0",)"
                 R"("bus":"xhci.0","chardev":")" + id + R"("}})",
                 std::chrono::seconds(10))
                 .find("\"return\"") != std::string::npos;
  return adapterPlugged_;
}

// Changes only what lies behind the chardev named uart; the device stays in place, so the guest
// keeps the same UART.
bool EmulatedMachine::RewireUart(const std::string& uartPath) {
  return Monitor(R"({"execute":"chardev-change","arguments":{"id":"uart",)"
                 R"("backend":{"type":"serial","data":{"device":")" + uartPath + R"("}}}})",
                 std::chrono::seconds(10))
             .find("\"return\"") != std::string::npos;
}

// Taken before an action, this is the offset that makes TraceSince return only what was traced
// afterwards. A trace file that does not exist counts as empty.
std::size_t EmulatedMachine::TraceSize() const {
  struct stat info{};
  return stat(dir_.File("trace.txt").c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size)
                                                         : 0;
}

std::vector<std::string> EmulatedMachine::TraceSince(std::size_t offset) const {
  const std::string text = test::ReadFileBytes(dir_.File("trace.txt"));
  std::vector<std::string> lines;
  std::istringstream stream(offset < text.size() ? text.substr(offset) : "");
  std::string line;
  while (std::getline(stream, line)) {
    // "<pid>@<seconds>.<micros>:<event> <arguments>" → "<seconds>.<micros> <event> <arguments>"
    const std::size_t at = line.find('@');
    const std::size_t colon = line.find(':');
    if (at != std::string::npos && colon != std::string::npos && at < colon) {
      line = line.substr(at + 1, colon - at - 1) + " " + line.substr(colon + 1);
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace rompush::machine
