// rompush built for 64-bit ARM on real serial drivers: the PL011 UART
// (ttyAMA0, the Raspberry Pi's UART driver) and the FTDI adapter of QEMU's
// virt board with Debian's arm64 kernel, each wired to a simulator on the
// host. Runs where the environment variable ROMPUSH_ARM64_BUILD_DIR names a
// cross build of rompush (tools/arm.sh: build-arm64) whose machine-guest
// folder holds what fetch_arm64_guest.sh fetched; skipped without it, and
// failed with the reason when something it names is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/machine_fixture.h"

namespace rompush::machine {
namespace {

MachineArchitecture Arm64FromEnvironment() {
  const char* build = std::getenv("ROMPUSH_ARM64_BUILD_DIR");
  const std::string dir = build != nullptr ? build : "";
  return Arm64Machine(dir, dir + "/machine-guest");
}

using Arm64MachineTest = MachineFixture<Arm64FromEnvironment>;

TEST_F(Arm64MachineTest, ModemLinesOnTheUart) { CheckModemLinesOnTheUart(); }

TEST_F(Arm64MachineTest, ModemLinesOnTheAdapter) { CheckModemLinesOnTheAdapter(); }

// The PL011 and the adapter are listed with their drivers; the kernel's
// 8250 nodes, which no UART is behind on this board, are not.
TEST_F(Arm64MachineTest, PortList) {
  const GuestResult list = Guest("list-ports", "[ -e /dev/ttyS0 ] && rompush --list-ports");
  EXPECT_EQ(list.ExitStatus, 0) << "no /dev/ttyS0 (the 8250 node this case looks past)";
  EXPECT_TRUE(Has(list.Stdout, "TTYAMA0  /dev/ttyAMA0  driver=uart-pl011\n")) << list.Stdout;
  EXPECT_TRUE(Has(list.Stdout, "TTYUSB0  /dev/ttyUSB0  driver=ftdi_sio  usb=0403:6001  "
                               "manufacturer=\"QEMU\"  product=\"QEMU USB SERIAL\""))
      << list.Stdout;
  EXPECT_FALSE(Has(list.Stdout, "ttyS")) << "a phantom 8250 port is listed";
}

// A PL011 register write from the trace: offset and value.
struct RegisterWrite {
  unsigned Offset = 0;
  unsigned Value = 0;
};

std::vector<RegisterWrite> Pl011Writes(const std::vector<std::string>& trace) {
  std::vector<RegisterWrite> writes;
  for (const TraceEntry& entry : TraceOf(trace, "pl011_write addr ")) {
    const std::size_t value = entry.Text.find("value ");
    if (value == std::string::npos) continue;
    writes.push_back({static_cast<unsigned>(std::stoul(entry.Text, nullptr, 16)),
                      static_cast<unsigned>(std::stoul(entry.Text.substr(value + 6), nullptr, 16))});
  }
  return writes;
}

// Every -B rate and -S value as the PL011 driver programs them: the integer
// and fractional divisors (IBRD 0x24, FBRD 0x28) of the board's 24 MHz UART
// clock make a rate within 1 % of the one asked for (this UART makes every
// rate of -B), and the line control (LCR_H 0x2c) says 8 data bits, no
// parity and the stop bits from then until the port is closed. QEMU's
// model keeps the divisors without applying them to the line (its own
// rate trace reports a clock of 0 Hz), so the register writes are the
// witness.
TEST_F(Arm64MachineTest, LineSettingsAsThePl011DriverProgramsThem) {
  ASSERT_NO_FATAL_FAILURE(NewUartSim());
  constexpr double kUartClock = 24e6;
  constexpr unsigned kIbrd = 0x24, kFbrd = 0x28, kLcrH = 0x2c;
  constexpr unsigned kParity = 0x02, kTwoStopBits = 0x08, kWordLength = 0x60;
  double worst = 0;  // the largest deviation from a rate asked for, in %
  std::string worstRate;
  for (const LineSetting& setting : LineSettings()) {
    const std::string rate = std::to_string(setting.Rate);
    const std::string name = "pl011-" + rate + "-" + (setting.Stop == "1,5" ? "15" : setting.Stop);
    const std::size_t from = machine_->TraceSize();
    const GuestResult run =
        Guest(name, "rompush -C:/dev/ttyAMA0 -Z -B:" + rate + " -S:" + setting.Stop);
    const std::vector<RegisterWrite> writes = Pl011Writes(machine_->TraceSince(from));
    SCOPED_TRACE(name + "\n" + run.Stdout + run.Stderr);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_TRUE(Has(run.Stdout, "* Reset Emulator ok"));
    // The last divisors written, and every line control written after them.
    unsigned ibrd = 0;
    unsigned fbrd = 0;
    std::vector<unsigned> lineControls;
    for (const RegisterWrite& write : writes) {
      if (write.Offset == kIbrd || write.Offset == kFbrd) {
        (write.Offset == kIbrd ? ibrd : fbrd) = write.Value;
        lineControls.clear();
      } else if (write.Offset == kLcrH) {
        lineControls.push_back(write.Value);
      }
    }
    ASSERT_GT(ibrd, 0U);
    ASSERT_FALSE(lineControls.empty());
    const double made = kUartClock * 4 / (ibrd * 64 + fbrd);
    EXPECT_NEAR(made, setting.Rate, setting.Rate * 0.01);
    const double deviation = std::abs(made - setting.Rate) * 100 / setting.Rate;
    if (deviation > worst) {
      worst = deviation;
      worstRate = rate + " -> " + std::to_string(static_cast<long>(made + 0.5));
    }
    const unsigned stop = setting.Stop == "1" ? 0 : kTwoStopBits;
    for (const unsigned control : lineControls) {
      EXPECT_EQ(control & (kWordLength | kParity | kTwoStopBits), kWordLength | stop)
          << std::hex << control;
    }
  }
  std::printf("[ machine  ] PL011 divisors: worst rate %s (%.2f %%)\n", worstRate.c_str(), worst);
}

// Last: it ends the UART's simulator (to compare its image), which QEMU's
// PL011 cannot be given a fresh one after. The character download sends
// 1 KiB (its per-byte path is the same for every size; the 8 KiB of the PC's
// case would take 14 s here).
TEST_F(Arm64MachineTest, DownloadsOverBothDrivers) { CheckDownloadsOverBothDrivers(1024); }

}  // namespace
}  // namespace rompush::machine
