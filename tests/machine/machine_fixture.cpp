/*
 * Turns QEMU's trace lines into records and supplies the shell prelude, line settings and demo
 * data for the cases. TraceOf picks one kind of line and splits off its time; ModemControlWrites
 * and FtdiRequests parse hex numbers from the rest. Results keep the trace's order, which the
 * checks of edges and pulses rely on.
 */
#include "machine/machine_fixture.h"

namespace rompush::machine {

// Both waits poll 200 times, 50 ms apart, and return 1 on timeout. awaittext counts matching
// lines, not occurrences, against its optional third argument (default 1).
const std::string kPrelude = R"sh(await() {
  i=0
  while [ $i -lt 200 ]; do
    if [ "$2" = gone ]; then [ -e "$1" ] || return 0; else [ -e "$1" ] && return 0; fi
    usleep 50000; i=$((i + 1))
  done
  return 1
}
event() { echo "@@EVENT $1" > /dev/console; }
awaittext() {
  i=0
  while [ $i -lt 200 ]; do
    [ "$(grep -c -F -- "$1" "$2" 2>/dev/null)" -ge "${3:-1}" ] && return 0
    usleep 50000; i=$((i + 1))
  done
  return 1
}
)sh";

std::vector<LineSetting> LineSettings() {
  std::vector<LineSetting> settings;
  for (int rate : {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200,
                   128000, 230400, 256000, 460800, 921600}) {
    settings.push_back({rate, "2"});
  }
  settings.push_back({9600, "1"});
  settings.push_back({9600, "1,5"});
  return settings;
}

std::string PtsPath(const std::string& port) { return "/dev/pts/" + port.substr(3); }

std::string DemoImage() {
  return test::ReadFileBytes(std::string(TESTS_SOURCE_DIR) + "/e2e/data/demo_image.bin");
}

std::string DemoHexHead(const std::string& demoHex, std::size_t bytes) {
  // The demo's records are 16 bytes each, from address 0 up.
  std::string head;
  std::size_t at = 0;
  // 1024 bytes take 64 records; a size between multiples of 16 is rounded down. demoHex must hold
  // that many newline-ended lines.
  for (std::size_t record = 0; record < bytes / 16; ++record) {
    const std::size_t end = demoHex.find('\n', at) + 1;
    head += demoHex.substr(at, end - at);
    at = end;
  }
  return head + ":00000001FF\n";
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<TraceEntry> TraceOf(const std::vector<std::string>& lines, const std::string& what) {
  std::vector<TraceEntry> entries;
  for (const std::string& line : lines) {
    // The leading space makes what match only at the start of a word, after the time.
    const std::size_t at = line.find(" " + what);
    if (at == std::string::npos) continue;
    entries.push_back({std::stod(line.substr(0, at)), line.substr(at + 1 + what.size())});
  }
  return entries;
}

std::vector<std::pair<double, unsigned>> ModemControlWrites(const MachineArchitecture& arch,
                                                            const std::vector<std::string>& trace) {
  std::vector<std::pair<double, unsigned>> writes;
  for (const TraceEntry& entry : TraceOf(trace, arch.ModemControlWrite)) {
    writes.emplace_back(entry.Seconds, std::stoul(entry.Text, nullptr, 16));
  }
  return writes;
}

std::vector<FtdiRequest> FtdiRequests(const std::vector<std::string>& trace) {
  std::vector<FtdiRequest> requests;
  for (const TraceEntry& entry : TraceOf(trace, "usb_serial_handle_control dev ")) {
    const std::size_t control = entry.Text.find("control ");
    const std::size_t value = entry.Text.find("value ");
    if (control == std::string::npos || value == std::string::npos) continue;
    // stoul stops at the first non-hex character, so "control 0x4001, value 0x303" gives 0x4001
    // and 0x303; 8 and 6 skip the labels.
    requests.push_back({entry.Seconds,
                        static_cast<unsigned>(std::stoul(entry.Text.substr(control + 8), nullptr, 16)),
                        static_cast<unsigned>(std::stoul(entry.Text.substr(value + 6), nullptr, 16))});
  }
  return requests;
}

}  // namespace rompush::machine
