// An emulated machine with real serial drivers: Debian's kernel booted by
// QEMU (TCG) from an initramfs of busybox, rompush and the USB serial
// modules, on a PC or a 64-bit ARM board (machine_architecture.h). The
// guest's UART (the PC's 8250 ttyS1, the ARM board's PL011 ttyAMA0) and
// /dev/ttyUSB0 (an FTDI adapter on xHCI, driven by ftdi_sio) are wired to
// pseudo-terminals on the host, where simulators answer. Cases are guest shell scripts sent over the console;
// QEMU's monitor (QMP on a unix socket) plugs and unplugs the adapter and
// rewires the UART; QEMU's trace file witnesses the line settings and modem
// control as the drivers program them.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "machine/machine_architecture.h"
#include "support/process.h"

namespace rompush::machine {

// What a guest script printed and how it ended.
struct GuestResult {
  bool Ended = false;  // false: the console did not answer within the case's deadline
  int ExitStatus = -1;
  std::string Stdout;
  std::string Stderr;
  long long Millis = 0;  // from sending the script to its exit line
};

class EmulatedMachine {
 public:
  // Builds the initramfs (rompush, its libraries, busybox, the modules, the
  // files of dataDir under /data) and boots arch (which must be available)
  // with the UART and the adapter wired to the pseudo-terminals uartPath and
  // usbPath (/dev/pts/N). Throws std::runtime_error with the reason when the
  // machine is not up within bootDeadline (the QEMU process is killed then).
  EmulatedMachine(const MachineArchitecture& arch, const std::string& uartPath,
                  const std::string& usbPath, const std::string& dataDir,
                  std::chrono::milliseconds bootDeadline);
  ~EmulatedMachine();
  EmulatedMachine(const EmulatedMachine&) = delete;
  EmulatedMachine& operator=(const EmulatedMachine&) = delete;

  // Seconds from starting QEMU until the guest was ready (/dev/ttyUSB0 there).
  double BootSeconds() const { return bootSeconds_; }
  // False once a case lost the console or QEMU ended: every later case fails.
  bool Alive() const { return alive_; }

  // Runs script in the guest (in /work, as root) and collects its result.
  GuestResult Run(const std::string& name, const std::string& script,
                  std::chrono::milliseconds deadline);
  // The same in steps: Start sends it, WaitForEvent waits until the script
  // writes "@@EVENT <event>" to /dev/console, Finish collects the result.
  void Start(const std::string& name, const std::string& script);
  bool WaitForEvent(const std::string& event, std::chrono::milliseconds deadline);
  GuestResult Finish(std::chrono::milliseconds deadline);
  // Sends one line to the guest's console (a running script reads it).
  void SendLine(const std::string& line);

  // The adapter: unplugged (device_del, waiting for QEMU's DEVICE_DELETED,
  // then its chardev removed) and plugged back wired to usbPath.
  bool UnplugAdapter();
  bool PlugAdapter(const std::string& usbPath);
  bool AdapterPlugged() const { return adapterPlugged_; }
  // The UART's line moved to another pseudo-terminal (chardev-change).
  bool RewireUart(const std::string& uartPath);
  // One QMP command (a JSON object); its answer line, or empty when none came.
  std::string Monitor(const std::string& command, std::chrono::milliseconds deadline);

  // QEMU's trace: how far it has been written, and the lines written since
  // offset, each "seconds event arguments" (seconds on the host's clock).
  std::size_t TraceSize() const;
  std::vector<std::string> TraceSince(std::size_t offset) const;

 private:
  bool ReadConsoleLine(std::string& line, std::chrono::steady_clock::time_point end);
  bool ReadMonitorLine(std::string& line, std::chrono::steady_clock::time_point end);
  bool WaitForMonitorEvent(const std::string& event, std::chrono::milliseconds deadline);
  void Kill();

  test::TempDir dir_;
  int pid_ = -1;
  int consoleIn_ = -1;   // guest console input (QEMU's stdin)
  int consoleOut_ = -1;  // guest console output (QEMU's stdout)
  int monitor_ = -1;
  std::string consoleBuffer_;
  std::string monitorBuffer_;
  std::vector<std::string> monitorEvents_;  // events read while waiting for an answer
  std::string caseName_;
  std::chrono::steady_clock::time_point caseStart_;
  double bootSeconds_ = 0;
  bool alive_ = false;
  int usbChardev_ = 0;  // the adapter's chardev gets a new id at each plug
  bool adapterPlugged_ = true;
};

}  // namespace rompush::machine
