#include "cli/help_text.h"

#include <algorithm>
#include <array>
#include <string>

#include "cli/option_table.h"
#include "cli/params.h"

namespace rompush {

void SayHelp(Transcript& said) {
  const std::string kDefaultLine = "             optional - default = ";
  const std::array<std::string, 54> lines = {
      "The program is called with the following parameters:",
      "rompush [filename] [parameter] ",
      "",
      "Parameter:",
      "[filename] - File name including file path of the Intel Hex file",
      "             or the binary file",
      "",
      "[-C:n]     - Comport the RS232 transmission (COM1 etc.)",
      "",
      "[-B:n]     - Baudrate in baud",
      kDefaultLine + std::to_string(kDefaultBitRate) + " baud",
      "",
      "[-S:n]     - Number of stop bits (1, 1,5 or 2)",
      kDefaultLine + std::string(StopBitsText(kDefaultStopBits)) + " stop bits",
      "",
      "[-T:n]     - Timeout time in ms (0 bis 65535) to receive the",
      "             command confirmation",
      kDefaultLine + std::to_string(kDefaultConfirmationTimeoutMs) + " ms",
      "",
      "[-O:n]     - Start address of the data in the binary file",
      "             mandatory if [filename] a binary file (*.bin)",
      "             otherwise this parameter is not evaluated",
      "",
      "[-E:n]     - Type for EPROM 1=2716 to 6=27512 for VRX2",
      "             this parameter is mandatory !",
      "",
      "[-R:n]     - Reset Target and Reset Time in ms after Download for VRX2",
      "             10ms to 500ms possible",
      "",
      "[-M:n]     - Mirror Memory 1= 0..64k, 2= 64k.. 128k for VRX2 ",
      "             default = 1",
      "",
      "[-I:n]     - Mirror Memory 1= 0..64k, 2= 64k.. 128k for VRX2 ",
      "             switch the memory in simulation mode !",
      "             only three parameters are allowed",
      "             example: rompush -C:COM1 -I:2 -R:55 ( Reset default 50ms)",
      "",
      "[-V]       - After programming, the data is verified to the VRX2 ",
      "             64KB in 1.5 seconds ",
      "",
      "[-W]       - Write data to the VRX ",
      "             64KB in 1.5 seconds",
      "",
      "[-Z]       - Reset VRX2 ",
      "             example: rompush -C:COM1 -Z",
      "",
      "[-A]       - start Bootloader for Firmware update for VRX2",
      "             Example: rompush *.hex -A -- coming soon!",
      "",
      "[-L]       - Logfile write to programming VRX ",
      "             coming soon",
      "",
      "[-?]       - Help ! ",
      "",
  };
  for (const std::string& line : lines) {
    said.Boxed(line);
  }
  said.Closing();
}

namespace {

std::string UsageOf(const OptionRow& row) {
  std::string usage = SpellingOf(row);
  // Only a row with a letter gets its value name added here; switches and rows without a letter
  // keep the bare result of SpellingOf.
  if (row.Letter != '\0' && row.Kind == OptionKind::Value) {
    usage += row.ValueName;
  }
  return usage;
}

std::string PaddedTo(std::string text, std::size_t width) {
  // At least one blank follows the text even when it is too long for the column: with width 16, a
  // text of 10 characters grows to 16 and one of 20 to 21.
  text.resize(std::max(width, text.size() + 1), ' ');
  return text;
}

}  // namespace

std::string OptionSection() {
  constexpr std::size_t kUsageWidth = 16;
  std::string text = "\nOptions the box above leaves out:\n";
  for (const OptionRow& row : OptionTable()) {
    if (row.InHelpBox) {
      continue;
    }
    text += "  " + PaddedTo(UsageOf(row), kUsageWidth) + std::string(row.Description);
    if (const std::string range = RangeText(row); !range.empty()) {
      text += "; " + range;
    }
    text += "\n";
  }
  text += "Long options take their value after '=' or as the next argument.\n";
  text += "\nValues the options in the box take:\n";
  // A second pass over the same table, now for rows in the box; those without a range are left
  // out, since the box has already described them.
  for (const OptionRow& row : OptionTable()) {
    if (const std::string range = RangeText(row); row.InHelpBox && !range.empty()) {
      text += "  " + PaddedTo(UsageOf(row), kUsageWidth) + range + "\n";
    }
  }
  text += "Numbers are decimal, or hexadecimal after 0x, x or $.\n";
  return text;
}

void SayLongHelp(Transcript& said) {
  SayHelp(said);
  said.Text(OptionSection());
}

}  // namespace rompush
