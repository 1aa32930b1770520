#include "console/console.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "cli/params.h"
#include "console/utf8_columns.h"

namespace rompush {
namespace {

constexpr std::string_view kStarLine =
    "***************************************************************************\n";
constexpr std::string_view kVersion = "00.00.05";
constexpr std::string_view kTitle = "ROMPUSH for VRX1 an VRX2 - Version ";
constexpr std::string_view kMakers = "TAVERNIK and velumark";

// The box is as wide as the star line without its frame: the trimmed star
// line's length less "* " and " *".
constexpr std::size_t BoxWidth() {
  std::string_view line = kStarLine;
  while (!line.empty() && static_cast<unsigned char>(line.front()) <= 32) {
    line.remove_prefix(1);
  }
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32) {
    line.remove_suffix(1);
  }
  return line.size() - 4;
}
static_assert(BoxWidth() == 71);

void Write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

void PrintStarLine() { Write(kStarLine); }

void PrintBoxedLine(std::string text) {
  constexpr std::size_t width = BoxWidth();
  text.resize(PrefixBytesForCharacters(text, width));
  const std::size_t columns = CountCharacters(text);
  std::string line;
  line.reserve(text.size() + width + 5);
  line += "* ";
  line += text;
  line.append(width - columns, ' ');
  line += " *\n";
  Write(line);
}

void PrintBanner() {
  Write("\n");
  PrintStarLine();
  PrintBoxedLine(std::string(kTitle) + std::string(kVersion));
  PrintBoxedLine(std::string(kMakers));
  PrintStarLine();
}

void PrintClosingLine() {
  PrintStarLine();
  Write("\n");
}

int PrintHelp() {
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
      kDefaultLine + std::to_string(kDefaultBaudRate) + " baud",
      "",
      "[-S:n]     - Number of stop bits (1, 1,5 or 2)",
      kDefaultLine + std::to_string(kDefaultStopBits) + " stop bits",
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
    PrintBoxedLine(line);
  }
  PrintClosingLine();
  return 0;
}

}  // namespace rompush
