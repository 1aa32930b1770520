// What differs between the emulated machines of the machine tests: the
// QEMU program and board, the guest's kernel, modules, busybox and rompush,
// where the guest's console and its UART are, and which of QEMU's trace
// events witness the UART and the adapter.
#pragma once

#include <string>
#include <vector>

namespace rompush::machine {

struct MachineArchitecture {
  std::string Name;  // "x86_64", "arm64"
  std::string Qemu;  // the qemu-system program
  // The board, CPU and the devices that put the chardevs "console" (the
  // guest's console, on QEMU's stdio) and "uart" (the UART under test, on a
  // simulator's pseudo-terminal) into the guest.
  std::vector<std::string> BoardOptions;
  std::string Kernel;      // the kernel image
  std::string ModulesDir;  // its modules, with modules.dep
  std::string Busybox;     // a static busybox for the guest
  std::string Rompush;     // rompush built for the guest
  // Where the guest's libraries come from: empty for the build machine's
  // own (found with ldd), else a cross sysroot (NEEDED entries resolved in
  // SYSROOT/lib).
  std::string Sysroot;
  // The modules the guest loads (their dependencies come first, found in
  // modules.dep): the console's when it is a module, xHCI, ftdi_sio.
  std::vector<std::string> Modules;
  std::string Console;  // the guest's console device ("ttyS0", "hvc0")
  std::string Uart;     // the UART under test ("ttyS1", "ttyAMA0")
  // Whether QEMU can move the UART's line to another pseudo-terminal while
  // the machine runs (chardev-change needs the device model's support).
  bool UartRewirable = true;
  std::vector<std::string> TraceEvents;
  // The trace line of a write to the UART's modem control (up to its value,
  // in hex), and the value's DTR and RTS bits.
  std::string ModemControlWrite;
  unsigned DtrBit = 0;
  unsigned RtsBit = 0;
  // Why this machine cannot run here (a file or program missing, with the
  // package or command that gives it), or empty.
  std::string Unavailable;
  // The caller asked for this machine: when it cannot run, its cases fail
  // (with the reason) instead of being skipped.
  bool Requested = false;
};

// Debian's amd64 kernel of the build machine on a q35 PC: console on ttyS0,
// the 8250 UART ttyS1 under test.
MachineArchitecture X86Machine();

// Debian's arm64 kernel on QEMU's virt board (Cortex-A57): console on a
// virtio console (hvc0), the PL011 UART ttyAMA0 under test. arm64Build is a
// cross build of rompush (tools/arm.sh: build-arm64), guestDir what
// fetch_arm64_guest.sh fetched. Requested when arm64Build is given.
MachineArchitecture Arm64Machine(const std::string& arm64Build, const std::string& guestDir);

}  // namespace rompush::machine
