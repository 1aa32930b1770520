#include "machine/machine_architecture.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "support/process.h"

namespace rompush::machine {
namespace {

// The program's path when it is on PATH, else empty.
std::string Which(const std::string& program) {
  test::ProcessResult found = test::RunProcess(
      "/bin/sh", {"-c", "command -v " + program}, std::chrono::seconds(10));
  return found.Exited && found.ExitStatus == 0 ? found.Stdout.substr(0, found.Stdout.find('\n'))
                                               : "";
}

bool Readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// The installed Debian kernel: the running one when its image is there
// (a Debian host), otherwise the newest /boot/vmlinuz-*.
std::string HostKernelImage(std::string& release) {
  utsname name{};
  release = uname(&name) == 0 ? name.release : "";
  if (Readable("/boot/vmlinuz-" + release)) return "/boot/vmlinuz-" + release;
  test::ProcessResult found =
      test::RunProcess("/bin/sh", {"-c", "ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n1"},
                       std::chrono::seconds(10));
  std::string image = found.Stdout.substr(0, found.Stdout.find('\n'));
  release = image.empty() ? "" : image.substr(std::strlen("/boot/vmlinuz-"));
  return image;
}

}  // namespace

MachineArchitecture X86Machine() {
  MachineArchitecture arch;
  arch.Name = "x86_64";
  arch.Qemu = "qemu-system-x86_64";
  // ttyS0 the console, ttyS1 the UART under test.
  arch.BoardOptions = {"-machine", "q35", "-serial", "chardev:console", "-serial", "chardev:uart"};
  std::string release;
  arch.Kernel = HostKernelImage(release);
  arch.ModulesDir = "/lib/modules/" + release;
  arch.Rompush = ROMPUSH_BIN;
  arch.Modules = {"xhci-pci", "ftdi_sio"};
  arch.Console = "ttyS0";
  arch.Uart = "ttyS1";
  arch.TraceEvents = {"serial_update_parameters", "serial_write"};
  // The modem control register (offset 4): bit 0 DTR, bit 1 RTS, bit 3 OUT2
  // (the interrupt line).
  arch.ModemControlWrite = "serial_write write addr 0x04 val ";
  arch.DtrBit = 0x1;
  arch.RtsBit = 0x2;
  arch.Busybox = Which("busybox");

  if (Which(arch.Qemu).empty()) {
    arch.Unavailable = "qemu-system-x86_64 is not installed (Debian: qemu-system-x86)";
  } else if (arch.Busybox.empty()) {
    arch.Unavailable = "busybox is not installed (Debian: busybox-static)";
  } else if (arch.Kernel.empty()) {
    arch.Unavailable = "no kernel in /boot (Debian: linux-image-amd64)";
  } else if (!Readable(arch.Kernel)) {
    arch.Unavailable = arch.Kernel + " is not readable by this user";
  } else if (!Readable(arch.ModulesDir + "/modules.dep")) {
    arch.Unavailable = "no modules for " + release + " in /lib/modules";
  }
  return arch;
}

MachineArchitecture Arm64Machine(const std::string& arm64Build, const std::string& guestDir) {
  MachineArchitecture arch;
  arch.Name = "arm64";
  arch.Qemu = "qemu-system-aarch64";
  // The virt board has one PL011 (ttyAMA0): it is the UART under test, and
  // the console is a virtio console (hvc0) on PCI.
  arch.BoardOptions = {"-machine", "virt", "-cpu", "cortex-a57", "-serial", "chardev:uart",
                       "-device", "virtio-serial-pci", "-device", "virtconsole,chardev=console"};
  const std::string release =
      Readable(guestDir + "/release") ? test::ReadFileBytes(guestDir + "/release") : "";
  arch.Kernel = guestDir + "/vmlinuz";
  arch.ModulesDir = guestDir + "/lib/modules/" + release.substr(0, release.find('\n'));
  arch.Busybox = guestDir + "/busybox";
  arch.Rompush = arm64Build + "/src/rompush";
  arch.Sysroot = "/usr/aarch64-linux-gnu";
  arch.Modules = {"virtio_pci", "virtio_console", "xhci-pci", "ftdi_sio"};
  arch.Console = "hvc0";
  arch.Uart = "ttyAMA0";
  arch.UartRewirable = false;  // QEMU's PL011 refuses chardev-change
  // pl011_write: every register write (the divisors, the line control's
  // data and stop bits, the control register's DTR and RTS).
  arch.TraceEvents = {"pl011_write"};
  // The control register (offset 0x30): bit 10 DTR, bit 11 RTS.
  arch.ModemControlWrite = "pl011_write addr 0x00000030 value ";
  arch.DtrBit = 0x400;
  arch.RtsBit = 0x800;

  arch.Requested = !arm64Build.empty();
  const std::string fetch = "bash tests/machine/fetch_arm64_guest.sh " + guestDir;
  if (arm64Build.empty()) {
    arch.Unavailable =
        "no arm64 build given (bash tools/arm.sh, then ROMPUSH_ARM64_BUILD_DIR=<its build-arm64> "
        "in the environment)";
  } else if (Which(arch.Qemu).empty()) {
    arch.Unavailable = "qemu-system-aarch64 is not installed (Debian: qemu-system-arm)";
  } else if (!Readable(arch.Rompush)) {
    arch.Unavailable = "no arm64 rompush at " + arch.Rompush + " (bash tools/arm.sh)";
  } else if (!Readable(arch.Sysroot + "/lib/ld-linux-aarch64.so.1")) {
    arch.Unavailable = "no arm64 libraries in " + arch.Sysroot + " (Debian: g++-aarch64-linux-gnu)";
  } else if (release.empty() || !Readable(arch.Kernel) || !Readable(arch.Busybox) ||
             !Readable(arch.ModulesDir + "/modules.dep")) {
    arch.Unavailable = "no arm64 kernel and busybox in " + guestDir + " (" + fetch + ")";
  }
  return arch;
}

}  // namespace rompush::machine
