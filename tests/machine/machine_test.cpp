// rompush on real serial drivers: the 8250 UART and the FTDI adapter of an
// emulated PC (emulated_machine.h), each wired to a simulator on the host.
// One boot runs every case; each case gets fresh simulators and asserts on
// what the guest printed, what the simulator received and, for what only
// the driver shows, on QEMU's trace.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "e2e/sim_fixture.h"
#include "machine/machine_fixture.h"

namespace rompush::machine {
namespace {

using e2e::SimHarness;
using e2e::SimRun;
using namespace std::chrono_literals;

using MachineTest = MachineFixture<X86Machine>;

// The bytes the simulator has read from its pseudo-terminal so far.
long long SimBytesRead(const SimHarness& sim) {
  const std::string io = test::ReadFileBytes("/proc/" + std::to_string(sim.Pid()) + "/io");
  const std::size_t at = io.find("rchar: ");
  return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

// Waits until the simulator has read count more bytes than from; false at
// the deadline. The simulator shows no progress of its own while it runs,
// so its read count is looked at every few milliseconds.
bool WaitForSimBytes(const SimHarness& sim, long long from, long long count,
                     std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (SimBytesRead(sim) < from + count) {
    if (std::chrono::steady_clock::now() >= end) return false;
    poll(nullptr, 0, 10);  // nothing to wait on: the count is looked at again in 10 ms
  }
  return true;
}

TEST_F(MachineTest, DownloadsOverBothDrivers) { CheckDownloadsOverBothDrivers(8192); }

// Every -B rate and -S value as the drivers program them: the UART's divisor
// and line control (QEMU's serial_update_parameters), the adapter's baud and
// data requests (usb_serial_set_baud, usb_serial_set_data). A rate the
// driver cannot make is refused before anything is sent; every other rate
// runs within 1 % of the one asked for.
TEST_F(MachineTest, LineSettingsAsTheDriversProgramThem) {
  ASSERT_NO_FATAL_FAILURE(NewUartSim());
  ASSERT_NO_FATAL_FAILURE(NewUsbSim());
  for (const bool uart : {true, false}) {
    for (const LineSetting& setting : LineSettings()) {
      const std::string rate = std::to_string(setting.Rate);
      const std::string name = std::string(uart ? "uart-" : "usb-") + rate + "-" +
                               (setting.Stop == "1,5" ? "15" : setting.Stop);
      const std::size_t from = machine_->TraceSize();
      const GuestResult run = Guest(name, std::string("rompush -C:") +
                                              (uart ? "/dev/ttyS1" : "TTYUSB0") + " -Z -B:" + rate +
                                              " -S:" + setting.Stop);
      const std::vector<std::string> trace = machine_->TraceSince(from);
      const bool makes = uart ? setting.Rate <= 115200 : setting.Rate >= 183;
      SCOPED_TRACE(name + "\n" + run.Stdout + run.Stderr);
      if (!makes) {
        // Refused with the reason; the reset pulse is not sent.
        EXPECT_EQ(run.ExitStatus, 201);
        EXPECT_TRUE(Has(run.Stdout, "Failure open COM-Port."));
        EXPECT_TRUE(Has(run.Stderr, "cannot run at the bit rate of -B"));
        continue;
      }
      EXPECT_EQ(run.ExitStatus, 0);
      EXPECT_TRUE(Has(run.Stdout, "* Reset Emulator ok"));
      const int stopBits = setting.Stop == "1" ? 1 : 2;
      if (uart) {
        const std::string expected = "baudrate=" + rate + " parity='N' data=8 stop=" +
                                     std::to_string(stopBits);
        const std::vector<TraceEntry> parameters = TraceOf(trace, "serial_update_parameters ");
        ASSERT_FALSE(parameters.empty());
        bool seen = false;
        for (const TraceEntry& entry : parameters) seen = seen || entry.Text == expected;
        EXPECT_TRUE(seen) << expected;
        EXPECT_EQ(parameters.back().Text, expected);  // and kept until the port closed
      } else {
        const std::vector<TraceEntry> bauds = TraceOf(trace, "usb_serial_set_baud dev 0:1 baud rate ");
        const std::vector<TraceEntry> data = TraceOf(trace, "usb_serial_set_data dev 0:1 ");
        ASSERT_FALSE(bauds.empty());
        ASSERT_FALSE(data.empty());
        const double made = std::stod(bauds.back().Text);
        EXPECT_NEAR(made, setting.Rate, setting.Rate * 0.01);
        EXPECT_EQ(data.back().Text,
                  "parity N, data bits 8, stop bits " + std::to_string(stopBits));
      }
    }
  }
}

TEST_F(MachineTest, ModemLinesOnTheUart) { CheckModemLinesOnTheUart(); }

TEST_F(MachineTest, ModemLinesOnTheAdapter) { CheckModemLinesOnTheAdapter(); }

// The FTDI latency timer: at 16 ms (a real chip's default) before, lowered
// to 1 ms by the download's low-latency request (the driver's request to the
// chip is in the trace), and left at 1 afterwards.
TEST_F(MachineTest, LatencyTimerOfTheAdapter) {
  ASSERT_NO_FATAL_FAILURE(NewUsbSim());
  const std::string timer = "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer";
  const std::size_t from = machine_->TraceSize();
  const GuestResult run = Guest("latency", "echo 16 > " + timer + "\ncat " + timer +
                                               "\nrompush /data/demo.hex -C:TTYUSB0 -E:6 -W > /dev/null"
                                               "\necho $?\ncat " + timer);
  ASSERT_TRUE(run.Ended);
  EXPECT_EQ(run.Stdout, "16\n0\n1\n") << run.Stderr;
  bool lowered = false;
  for (const FtdiRequest& request : FtdiRequests(machine_->TraceSince(from))) {
    lowered = lowered || (request.Request == kFtdiSetLatency && request.Value == 1);
  }
  EXPECT_TRUE(lowered);
  EXPECT_EQ(EndSim(usb_).SavedImage, DemoImage());
}


// --list-ports and the reasons a port cannot be used, on real nodes: the
// adapter's USB facts from sysfs, no phantom 8250 ports; a node of mode 600
// owned by root, used by another user; a port that another rompush holds.
TEST_F(MachineTest, PortListAndDiagnostics) {
  ASSERT_NO_FATAL_FAILURE(NewUartSim({"--fault", "block=2,delay=4000"}));
  ASSERT_NO_FATAL_FAILURE(NewUsbSim());
  const GuestResult list = Guest("list-ports", "rompush --list-ports");
  EXPECT_EQ(list.ExitStatus, 0);
  EXPECT_TRUE(Has(list.Stdout, "COM2  /dev/ttyS1  driver=serial\n")) << list.Stdout;
  EXPECT_TRUE(Has(list.Stdout, "TTYUSB0  /dev/ttyUSB0  driver=ftdi_sio  usb=0403:6001  "
                               "manufacturer=\"QEMU\"  product=\"QEMU USB SERIAL\""))
      << list.Stdout;
  EXPECT_FALSE(Has(list.Stdout, "ttyS2")) << "a phantom 8250 port is listed";

  const GuestResult denied = Guest("not-yours", R"(chmod 600 /dev/ttyUSB0
su -s /bin/sh lab -c 'rompush --list-ports'
su -s /bin/sh lab -c 'rompush /data/demo.hex -C:TTYUSB0 -E:6'
status=$?
chmod 660 /dev/ttyUSB0
exit $status)");
  EXPECT_EQ(denied.ExitStatus, 201);
  EXPECT_TRUE(Has(denied.Stdout, "TTYUSB0  /dev/ttyUSB0  driver=ftdi_sio  usb=0403:6001"))
      << denied.Stdout;
  EXPECT_TRUE(Has(denied.Stdout, "  cannot open: permission: /dev/ttyUSB0 (owner root, group "
                                 "root, mode 600): only its owner root may open it"))
      << denied.Stdout;
  EXPECT_TRUE(Has(denied.Stdout, "Failure open COM-Port.")) << denied.Stdout;
  EXPECT_TRUE(Has(denied.Stderr, "rompush: cannot open /dev/ttyUSB0 (port TTYUSB0): Permission "
                                 "denied\nrompush: /dev/ttyUSB0 (owner root, group root, mode "
                                 "600): only its owner root may open it"))
      << denied.Stderr;

  // The first rompush waits for block 2's confirmation while the second
  // tries the same port.
  const GuestResult busy = Guest("busy", R"(rompush /data/demo.hex -C:/dev/ttyS1 -E:6 -W -T:10000 > first.out 2>&1 &
first=$!
awaittext FLOCK /proc/locks || echo "no lock seen" >&2
rompush /data/demo.hex -C:COM2 -E:6 -W
status=$?
kill $first
wait $first
echo "first $?" >&2
exit $status)");
  EXPECT_EQ(busy.ExitStatus, 201);
  EXPECT_TRUE(Has(busy.Stdout, "Failure open COM-Port.")) << busy.Stdout;
  EXPECT_TRUE(Has(busy.Stderr, "/dev/ttyS1 is busy: held by process ")) << busy.Stderr;
  EXPECT_TRUE(Has(busy.Stderr, "(rompush)")) << busy.Stderr;
  EXPECT_TRUE(Has(busy.Stderr, "first 143\n")) << busy.Stderr;
}

// The adapter unplugged (device_del) while rompush waits for the emulator:
// in a block download, in a character download and in a query. In the
// downloads the simulator never answers and rompush waits without a time
// limit (-T:0), so only the unplug can end the run. Each ends with the
// report line of the step, the system's reason on stderr and the link's
// exit status.
TEST_F(MachineTest, AdapterUnpluggedDuringARun) {
  struct Unplug {
    std::string Name;
    std::string Fault;      // the simulator holds its answer here
    std::string Arguments;  // rompush's
    long long Bytes;        // the simulator has read this many when the answer is held
    std::string RecordKey;  // what the simulator got until then
    std::string RecordValue;
  };
  // 25 command bytes before the data; a block is 258 bytes on the line, a
  // data byte two characters.
  const std::vector<Unplug> cases = {
      {"unplug-block", "block=2,silent", "/data/demo.hex -C:TTYUSB0 -E:6 -W -T:0", 25 + 2 * 258,
       "blocks", "2"},
      {"unplug-char", "data=2001,silent", "/data/demo.hex -C:TTYUSB0 -E:6 -T:0", 25 + 2001,
       "data-bytes", "1000"},
      // A query's answer has 100 ms a character whatever -T says: the unplug
      // must come within them.
      {"unplug-query", "cmd=U,delay=8000", "-C:TTYUSB0 -I:1", 3, "commands", "D 2 U"},
  };
  for (const Unplug& unplug : cases) {
    SCOPED_TRACE(unplug.Name);
    ASSERT_NO_FATAL_FAILURE(NewUsbSim({"--fault", unplug.Fault}));
    const long long before = SimBytesRead(*usb_);
    machine_->Start(unplug.Name, kPrelude + "rompush " + unplug.Arguments);
    ASSERT_TRUE(WaitForSimBytes(*usb_, before, unplug.Bytes, 30s));
    const auto unplugged = std::chrono::steady_clock::now();
    ASSERT_TRUE(machine_->UnplugAdapter());
    const GuestResult run = machine_->Finish(kCaseDeadline);
    const long long endedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - unplugged)
                             .count();
    const SimRun sim = EndSim(usb_);
    std::printf("[ machine  ] %s: rompush ended %lld ms after the unplug\n", unplug.Name.c_str(),
                endedMs);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.ExitStatus, 120);
    EXPECT_TRUE(Has(run.Stdout, "* Error WIN: [5] - Input/output error  ")) << run.Stdout;
    EXPECT_EQ(sim.Record.Value(unplug.RecordKey), unplug.RecordValue);
    EXPECT_EQ(sim.Record.Value("data-complete"), "no");
    // The reason, then the run's one failure line with its step (no advice:
    // the reason said it).
    const std::string gone =
        "rompush: the port went away during the run (Input/output error): an adapter unplugged "
        "or a line hung up; nothing more was sent\nrompush: TTYUSB0 failed: Error WIN: [5] - "
        "Input/output error (";
    EXPECT_EQ(run.Stderr.substr(0, gone.size()), gone) << run.Stderr;
    EXPECT_TRUE(run.Stderr.ends_with(")\n")) << run.Stderr;
    EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 2) << run.Stderr;
  }
}

// Watch mode across an unplug: the first download, a save while the adapter
// is gone (one line on stderr, no report), the adapter plugged back (to a
// fresh emulator), the next save downloads. No confirmation timeout: a
// guest under TCG on a busy machine may answer late, and late is not the
// subject here.
TEST_F(MachineTest, WatchModeAcrossAnUnplug) {
  ASSERT_NO_FATAL_FAILURE(NewUsbSim());
  machine_->Start("watch", kPrelude + R"(cp /data/demo.hex fw.hex
rompush fw.hex -C:TTYUSB0 -E:6 -W -T:0 --watch > watch.out 2> watch.err &
watcher=$!
awaittext "to be written again" watch.err || echo "no first download" >&2
event first
read line
cp /data/demo.hex fw.hex
awaittext "is not there" watch.err || echo "no line for the missing port" >&2
event gone
read line
await /dev/ttyUSB0 || echo "no adapter" >&2
cp /data/demo.hex fw.hex
awaittext "to be written again" watch.err 3 || echo "no second download" >&2
kill $watcher
wait $watcher
status=$?
cat watch.out
cat watch.err >&2
exit $status)");
  ASSERT_TRUE(machine_->WaitForEvent("first", 30s));
  ASSERT_TRUE(machine_->UnplugAdapter());
  const SimRun first = EndSim(usb_);
  machine_->SendLine("go");
  ASSERT_TRUE(machine_->WaitForEvent("gone", 30s));
  usb_ = std::make_unique<SimHarness>(std::vector<std::string>{});
  ASSERT_TRUE(machine_->PlugAdapter(PtsPath(usb_->Port())));
  machine_->SendLine("go");
  const GuestResult run = machine_->Finish(kCaseDeadline);
  const SimRun second = EndSim(usb_);
  ASSERT_TRUE(run.Ended);
  EXPECT_EQ(run.ExitStatus, 0);  // SIGTERM while waiting: the status of the last run
  EXPECT_EQ(first.SavedImage, DemoImage());
  EXPECT_EQ(second.SavedImage, DemoImage());
  EXPECT_TRUE(Has(run.Stderr, "rompush: port TTYUSB0 is not there: nothing "
                              "downloaded; the next save after it is back downloads\n"))
      << run.Stderr;
}

// Both lanes of a 16-bit target at once, one on the UART and one on the
// adapter: the even bytes reach the first emulator, the odd ones the second.
TEST_F(MachineTest, LaneListOverBothDrivers) {
  ASSERT_NO_FATAL_FAILURE(NewUartSim());
  ASSERT_NO_FATAL_FAILURE(NewUsbSim());
  const GuestResult run =
      Guest("lanes", "rompush /data/demo.hex -C:/dev/ttyS1,/dev/ttyUSB0 --lanes=2 -E:6 -W");
  const SimRun even = EndSim(uart_);
  const SimRun odd = EndSim(usb_);
  ASSERT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
  std::string evenBytes;
  std::string oddBytes;
  const std::string image = DemoImage();
  for (std::size_t k = 0; k < image.size(); ++k) (k % 2 == 0 ? evenBytes : oddBytes) += image[k];
  EXPECT_EQ(even.SavedImage, evenBytes);
  EXPECT_EQ(odd.SavedImage, oddBytes);
}

}  // namespace
}  // namespace rompush::machine
