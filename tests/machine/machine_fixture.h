// The fixture of the machine tests: one emulated machine per architecture,
// booted once for all its cases, a simulator on its UART and one behind its
// adapter, what QEMU's trace shows of both, and the cases every machine runs
// (the architecture's own cases are in its test file).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/sim_fixture.h"
#include "machine/emulated_machine.h"
#include "machine/machine_architecture.h"

namespace rompush::machine {

inline constexpr std::chrono::seconds kCaseDeadline{60};

// Shell functions every case script can use: wait for a node to appear or
// go (10 s at most), tell the host that a point is reached, wait for a text
// in a file (10 s at most).
extern const std::string kPrelude;

// A -B rate with a -S value; every rate of -B with two stop bits, then 9600
// with one and one and a half.
struct LineSetting {
  int Rate;
  std::string Stop;
};
std::vector<LineSetting> LineSettings();

std::string PtsPath(const std::string& port);
std::string DemoImage();
// The Intel HEX of the demo image's first bytes (a multiple of 16): its
// records up to there, then its end record.
std::string DemoHexHead(const std::string& demoHex, std::size_t bytes);
bool Has(const std::string& text, const std::string& part);

// The trace lines of one kind, split into time and text after the event.
struct TraceEntry {
  double Seconds = 0;
  std::string Text;
};
std::vector<TraceEntry> TraceOf(const std::vector<std::string>& lines, const std::string& what);

// The writes to the UART's modem control register: (time, value).
std::vector<std::pair<double, unsigned>> ModemControlWrites(const MachineArchitecture& arch,
                                                            const std::vector<std::string>& trace);

// The adapter's FTDI requests: (request, value) from "got control 0x4001, value 0x303".
struct FtdiRequest {
  double Seconds = 0;
  unsigned Request = 0;
  unsigned Value = 0;
};
std::vector<FtdiRequest> FtdiRequests(const std::vector<std::string>& trace);

inline constexpr unsigned kFtdiModemControl = 0x4001;
inline constexpr unsigned kFtdiSetLatency = 0x4009;

// Describe gives the machine's architecture; a test suite per architecture
// is MachineFixture<ItsDescription>, each with its own machine.
template <MachineArchitecture (*Describe)()>
class MachineFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    arch_ = Describe();
    if (!arch_.Unavailable.empty()) return;
    data_ = std::make_unique<test::TempDir>();
    const std::string demoHex = test::ReadFileBytes(e2e::ProjectFile("examples/demo.hex"));
    test::WriteFileBytes(data_->File("demo.hex"), demoHex);
    test::WriteFileBytes(data_->File("demo-1024.hex"), DemoHexHead(demoHex, 1024));
    uart_ = std::make_unique<e2e::SimHarness>(std::vector<std::string>{});
    usb_ = std::make_unique<e2e::SimHarness>(std::vector<std::string>{});
    try {
      machine_ = std::make_unique<EmulatedMachine>(arch_, PtsPath(uart_->Port()),
                                                   PtsPath(usb_->Port()), data_->Path(),
                                                   std::chrono::seconds(120));
      std::printf("[ machine  ] %s booted in %.1f s\n", arch_.Name.c_str(),
                  machine_->BootSeconds());
    } catch (const std::exception& error) {
      bootError_ = error.what();
    }
  }

  static void TearDownTestSuite() {
    machine_.reset();
    uart_.reset();
    usb_.reset();
    data_.reset();
  }

  void SetUp() override {
    if (!arch_.Unavailable.empty()) {
      if (arch_.Requested) FAIL() << "no emulated " << arch_.Name << " machine: " << arch_.Unavailable;
      GTEST_SKIP() << "no emulated " << arch_.Name << " machine: " << arch_.Unavailable;
    }
    ASSERT_TRUE(bootError_.empty()) << bootError_;
    ASSERT_TRUE(machine_ && machine_->Alive()) << "the machine was lost in an earlier case";
  }

  // The UART under test as the guest names it.
  static std::string UartNode() { return "/dev/" + arch_.Uart; }

  // A fresh simulator on the UART; the one before it, if any, ends. Where
  // the UART cannot be rewired, the simulator it booted with serves every
  // case (that takes no simulator options) until a case ends it.
  static void NewUartSim(const std::vector<std::string>& simArgs = {}) {
    if (!arch_.UartRewirable) {
      ASSERT_TRUE(simArgs.empty()) << arch_.Name << "'s UART keeps its first simulator";
      ASSERT_TRUE(uart_) << "the UART's simulator was ended by an earlier case";
      return;
    }
    auto next = std::make_unique<e2e::SimHarness>(simArgs);
    ASSERT_TRUE(machine_->RewireUart(PtsPath(next->Port())));
    if (uart_) EndSim(uart_);
    uart_ = std::move(next);
  }

  // A fresh simulator behind the adapter: unplugged (unless it is),
  // rewired, plugged back, and the guest waits for its node.
  static void NewUsbSim(const std::vector<std::string>& simArgs = {}) {
    if (machine_->AdapterPlugged()) {
      ASSERT_TRUE(machine_->UnplugAdapter());
    }
    if (usb_) EndSim(usb_);
    usb_ = std::make_unique<e2e::SimHarness>(simArgs);
    ASSERT_TRUE(machine_->PlugAdapter(PtsPath(usb_->Port())));
    const GuestResult plugged = Guest("await-adapter", "await /dev/ttyUSB0");
    ASSERT_EQ(plugged.ExitStatus, 0) << "no /dev/ttyUSB0 after plugging the adapter back";
  }

  // Ends a simulator (it is gone afterwards) and collects its record and image.
  static e2e::SimRun EndSim(std::unique_ptr<e2e::SimHarness>& sim) {
    e2e::SimRun run;
    sim->Finish(run);
    sim.reset();
    return run;
  }

  static GuestResult Guest(const std::string& name, const std::string& script,
                           std::chrono::milliseconds deadline = kCaseDeadline) {
    return machine_->Run(name, kPrelude + script, deadline);
  }

  // A block download with verify over the UART and a character download
  // with verify over the adapter: both images arrive whole; the UART's
  // report is the one a pseudo-terminal gives (with the port's name). The
  // character download sends the demo image's first charBytes (8192: all of
  // it, else 1024): each byte waits for its answer, which costs a slow
  // emulated machine seconds per KiB.
  static void CheckDownloadsOverBothDrivers(std::size_t charBytes) {
    const std::string charFile = charBytes == 8192 ? "demo.hex" : "demo-1024.hex";
    ASSERT_NO_FATAL_FAILURE(NewUartSim());
    ASSERT_NO_FATAL_FAILURE(NewUsbSim());
    const GuestResult uart =
        Guest("download-uart", "rompush /data/demo.hex -C:" + UartNode() + " -E:6 -W -V");
    const GuestResult usb = Guest("download-usb", "rompush /data/" + charFile + " -C:TTYUSB0 -E:6 -V");
    const e2e::SimRun uartRun = EndSim(uart_);
    const e2e::SimRun usbRun = EndSim(usb_);
    std::printf("[ machine  ] block download over %s %.1f s, character download over ttyUSB0 "
                "%.1f s\n", arch_.Uart.c_str(), uart.Millis / 1000.0, usb.Millis / 1000.0);
    ASSERT_EQ(uart.ExitStatus, 0) << uart.Stdout << uart.Stderr;
    EXPECT_EQ(e2e::WithPortPlaceholder(uart.Stdout, UartNode()),
              e2e::ExpectedTranscript("download_demo_verify.txt"));
    EXPECT_EQ(uart.Stderr, "");
    EXPECT_EQ(uartRun.SavedImage, DemoImage());
    EXPECT_EQ(uartRun.Record.Value("verify"), "yes");
    ASSERT_EQ(usb.ExitStatus, 0) << usb.Stdout << usb.Stderr;
    EXPECT_TRUE(Has(usb.Stdout, "* " + std::to_string(charBytes) + " Load Bytes ok")) << usb.Stdout;
    EXPECT_EQ(usbRun.Record.Value("transfer"), "char");
    EXPECT_EQ(usbRun.Record.Value("verify"), "yes");
    EXPECT_EQ(usbRun.SavedImage, DemoImage().substr(0, charBytes));
  }

  // -Z on the UART: DTR is off for at least 50 ms, then on, as the modem
  // control register shows; and what DTR and RTS do from opening to closing
  // a download: raised by the kernel inside open(), cleared by rompush right
  // after (the glitch an emulator sees), dropped at the close.
  static void CheckModemLinesOnTheUart() {
    ASSERT_NO_FATAL_FAILURE(NewUartSim());
    const unsigned both = arch_.DtrBit | arch_.RtsBit;
    std::size_t from = machine_->TraceSize();
    const GuestResult reset = Guest("reset-uart", "rompush -C:" + UartNode() + " -Z");
    std::vector<std::pair<double, unsigned>> writes =
        ModemControlWrites(arch_, machine_->TraceSince(from));
    ASSERT_EQ(reset.ExitStatus, 0) << reset.Stdout << reset.Stderr;
    // DTR's edges: the kernel raises it in open(), rompush clears it, the
    // pulse ends with the last rising edge; the pulse is the time from the
    // falling edge before it.
    double off = -1;
    double pulseMs = -1;
    bool dtr = false;
    for (const auto& [seconds, value] : writes) {
      if (((value & arch_.DtrBit) != 0) == dtr) continue;
      dtr = !dtr;
      if (!dtr) off = seconds;
      if (dtr && off >= 0) pulseMs = (seconds - off) * 1000;
    }
    EXPECT_GE(pulseMs, 50.0);
    std::printf("[ machine  ] -Z on %s: DTR off %.1f ms, then on\n", arch_.Uart.c_str(), pulseMs);

    from = machine_->TraceSize();
    const GuestResult download =
        Guest("lines-uart", "rompush /data/demo.hex -C:" + UartNode() + " -E:6 -W");
    writes = ModemControlWrites(arch_, machine_->TraceSince(from));
    ASSERT_EQ(download.ExitStatus, 0) << download.Stdout << download.Stderr;
    // Raised in open(), cleared by rompush, untouched during the transfer,
    // dropped at the close.
    ASSERT_GE(writes.size(), 3U);
    double raised = -1;
    double cleared = -1;
    for (const auto& [seconds, value] : writes) {
      if ((value & both) == both && raised < 0) raised = seconds;
      if ((value & both) == 0 && raised >= 0 && cleared < 0) cleared = seconds;
      if (cleared >= 0) {
        EXPECT_EQ(value & both, 0U) << "DTR or RTS raised again during the download";
      }
    }
    ASSERT_GE(raised, 0);
    ASSERT_GE(cleared, 0);
    EXPECT_EQ(writes.back().second & both, 0U);
    std::printf("[ machine  ] %s open: DTR and RTS up for %.2f ms before rompush clears them\n",
                arch_.Uart.c_str(), (cleared - raised) * 1000);
  }

  // The same on the adapter: FTDI modem control requests (0x0303 both on,
  // 0x0300 both off, 0x0100 DTR off, 0x0101 DTR on).
  static void CheckModemLinesOnTheAdapter() {
    ASSERT_NO_FATAL_FAILURE(NewUsbSim());
    std::size_t from = machine_->TraceSize();
    const GuestResult reset = Guest("reset-usb", "rompush -C:TTYUSB0 -Z");
    ASSERT_EQ(reset.ExitStatus, 0) << reset.Stdout << reset.Stderr;
    double off = -1;
    double on = -1;
    for (const FtdiRequest& request : FtdiRequests(machine_->TraceSince(from))) {
      if (request.Request != kFtdiModemControl) continue;
      if (request.Value == 0x100 || request.Value == 0x300) off = on < 0 ? request.Seconds : off;
      if (request.Value == 0x101 && off >= 0 && on < 0) on = request.Seconds;
    }
    ASSERT_GE(on, 0);
    EXPECT_GE((on - off) * 1000, 50.0);

    from = machine_->TraceSize();
    const GuestResult download = Guest("lines-usb", "rompush /data/demo.hex -C:TTYUSB0 -E:6 -W");
    ASSERT_EQ(download.ExitStatus, 0) << download.Stdout << download.Stderr;
    std::vector<FtdiRequest> lines;
    for (const FtdiRequest& request : FtdiRequests(machine_->TraceSince(from))) {
      if (request.Request == kFtdiModemControl) lines.push_back(request);
    }
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines.front().Value, 0x303U);  // raised by the driver's open
    EXPECT_EQ(lines[1].Value, 0x300U);       // cleared by rompush
    EXPECT_EQ(lines.back().Value, 0x300U);   // dropped at the close
    for (std::size_t k = 1; k < lines.size(); ++k) EXPECT_EQ(lines[k].Value, 0x300U);
    std::printf("[ machine  ] adapter open: DTR and RTS up for %.2f ms before rompush clears them\n",
                (lines[1].Seconds - lines.front().Seconds) * 1000);
  }

  static inline MachineArchitecture arch_;
  static inline std::string bootError_;
  static inline std::unique_ptr<test::TempDir> data_;
  static inline std::unique_ptr<e2e::SimHarness> uart_;
  static inline std::unique_ptr<e2e::SimHarness> usb_;
  static inline std::unique_ptr<EmulatedMachine> machine_;
};

}  // namespace rompush::machine
