#include "cli/option_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "base/text.h"

namespace rompush {
namespace {

// Letter options store their text and, where the option has one, set its
// marker to its own number.
template <std::string MainParams::*Field>
bool StoreText(CommandLine& line, std::string_view value) {
  line.Texts.*Field = std::string(value);
  return true;
}
template <std::string MainParams::*Field, int GeneralParams::*Marker, int Number>
bool StoreMarkedText(CommandLine& line, std::string_view value) {
  line.Texts.*Field = std::string(value);
  line.Markers.*Marker = Number;
  return true;
}
template <int GeneralParams::*Marker, int Number>
bool StoreMarker(CommandLine& line, std::string_view) {
  line.Markers.*Marker = Number;
  return true;
}
template <bool LongOptions::*Flag>
bool StoreFlag(CommandLine& line, std::string_view) {
  line.Long.*Flag = true;
  return true;
}
template <std::optional<std::string> LongOptions::*Field>
bool StoreLongValue(CommandLine& line, std::string_view value) {
  (line.Long.*Field).emplace(value);
  return true;
}
bool StoreHelp(CommandLine& line, std::string_view) { return line.HelpRequested = true; }
bool StoreMapFile(CommandLine& line, std::string_view file) {
  line.Long.MapFile = std::string(file);
  return !file.empty();
}
bool StoreReportJson(CommandLine& line, std::string_view file) {
  line.Long.ReportJson = std::string(file);
  return !file.empty();
}
template <std::string LongOptions::*Field>
bool StoreFileName(CommandLine& line, std::string_view file) {
  line.Long.*Field = std::string(file);
  return !file.empty();
}
bool StoreNothing(CommandLine&, std::string_view) { return true; }

constexpr std::int32_t kBitRateList[] = {110,    300,    600,    1200,   2400,   4800,
                                         9600,   14400,  19200,  38400,  57600,  115200,
                                         128000, 230400, 256000, 460800, 921600};
constexpr std::int32_t kBanks[] = {1, 2};
constexpr std::int32_t kLaneCounts[] = {1, 2, 4};
constexpr std::int32_t kLargest = 0x7FFFFFFF;

constexpr AllowedValues Between(std::int32_t min, std::int32_t max, bool hexBounds = false) {
  return {min, max, {}, hexBounds};
}
constexpr AllowedValues OneOf(std::span<const std::int32_t> values) { return {0, -1, values, false}; }

std::string NumberText(std::int32_t value, bool hex) {
  if (!hex || value == 0) {
    return std::to_string(value);
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  for (auto v = static_cast<std::uint32_t>(value); v != 0; v >>= 4) {
    digits.insert(digits.begin(), kDigits[v & 0xF]);
  }
  return "0x" + digits;
}

using M = MainParams;
using G = GeneralParams;
constexpr OptionKind kSwitch = OptionKind::Switch;
constexpr OptionKind kValue = OptionKind::Value;

// Letter options first, in the order of the help box, then the long options.
const std::array kRows = {
    OptionRow{'C', "", kValue, "PORT", "",
              "serial port: COM<n>, PTS<n>, a name in /dev, a device path, "
              "rfc2217://HOST:PORT or tcp://HOST:PORT", true, true,
              StoreMarkedText<&M::PortName, &G::PortPresent, kPortPresent>},
    OptionRow{'B', "", kValue, "RATE", "",
              "bit rate of the line (default 115200)", true, true, StoreText<&M::BaudRate>,
              kUsedByBoth, OneOf(kBitRateList)},
    OptionRow{'S', "", kValue, "BITS", "1, 1,5 or 2", "stop bits (default 2)", true, true,
              StoreText<&M::StopBits>},
    OptionRow{'T', "", kValue, "MS", "",
              "time to wait for each confirmation in ms, 0: no limit (default 1500)", true, true,
              StoreText<&M::ConfirmationTimeout>, kUsedByBoth, Between(0, kLargest)},
    OptionRow{'O', "", kValue, "ADDR", "", "start address of a raw binary image (*.bin)", true,
              true, StoreText<&M::BinaryStartAddress>, kUsedByDownload, Between(0, kLargest, true)},
    OptionRow{'E', "", kValue, "TYPE", "", "EPROM type: 1=2716 ... 6=27512", true, true,
              StoreMarkedText<&M::EpromType, &G::EpromTypePresent, kEpromTypePresent>,
              kUsedByDownload, Between(1, 6)},
    OptionRow{'R', "", kValue, "MS", "", "reset the target for MS ms (VRX2)", true, true,
              StoreMarkedText<&M::ResetTime, &G::ResetTimePresent, kResetTimePresent>,
              kUsedByBoth, Between(10, 500)},
    OptionRow{'M', "", kValue, "BANK", "", "SRAM bank to load: 1=0..64k, 2=64k..128k (VRX2)",
              true, true, StoreMarkedText<&M::SramBank, &G::SramBankPresent, kSramBankPresent>,
              kUsedByDownload, OneOf(kBanks)},
    OptionRow{'I', "", kValue, "BANK", "",
              "command: switch the emulation to SRAM bank BANK (VRX2)", true, true,
              StoreMarkedText<&M::MirrorBank, &G::MirrorBankPresent, kMirrorBankPresent>,
              kUsedByCommand, OneOf(kBanks)},
    OptionRow{'V', "", kSwitch, "", "", "verify the data after the download (VRX2)", true, true,
              StoreMarker<&G::VerifyPresent, kVerifyPresent>, kUsedByDownload},
    OptionRow{'W', "", kSwitch, "", "", "block transfer (much faster than one byte at a time)",
              true, true, StoreMarker<&G::WritePresent, kWritePresent>, kUsedByDownload},
    OptionRow{'Z', "", kSwitch, "", "", "command: reset the emulator by a pulse on DTR", true, true,
              StoreMarker<&G::ResetEmulatorPresent, kResetEmulatorPresent>,
              kUsedByCommand},
    OptionRow{'A', "", kSwitch, "", "", "start the bootloader for a firmware update", true, false,
              StoreNothing},
    OptionRow{'L', "", kSwitch, "", "", "write a log file", true, false,
              StoreMarker<&G::LogfilePresent, kLogfilePresent>},
    OptionRow{'?', "", kSwitch, "", "", "this help", true, true, StoreHelp},
    OptionRow{'X', "", kValue, "VALUE", "", "command: relay test with VALUE (VRX2)", false,
              true, StoreMarkedText<&M::RelayValue, &G::RelayPresent, kRelayPresent>,
              kUsedByCommand, Between(0, 31)},
    OptionRow{'J', "", kValue, "ADDR", "", "jump address: checked only, the emulation starts at 0",
              false, true, StoreText<&M::JumpAddress>, kUsedByDownload, Between(0, kLargest, true)},
    OptionRow{'N', "", kValue, "COUNT", "", "NOP count: checked only, nothing is sent", false,
              true, StoreMarkedText<&M::NopCount, &G::NopCountPresent, kNopCountPresent>,
              kUsedByDownload, Between(1, 50)},
    OptionRow{'\0', "help", kSwitch, "", "", "the help text with this section", false, true,
              StoreFlag<&LongOptions::Help>},
    OptionRow{'\0', "version", kSwitch, "", "", "print the version, then commit, build and platform", false, true,
              StoreFlag<&LongOptions::Version>},
    OptionRow{'\0', "list-ports", kSwitch, "", "",
              "list the local serial ports, one a line; -C also takes rfc2217:// and tcp://", false, true,
              StoreFlag<&LongOptions::ListPorts>},
    OptionRow{'\0', "map", kValue, "FILE", "",
              "show the data runs, gaps and CRC-16 of FILE; nothing is sent", false, true,
              StoreMapFile},
    OptionRow{'\0', "report-json", kValue, "FILE", "",
              "write the run's result to FILE as JSON, however the run ends", false, true,
              StoreReportJson},
    OptionRow{'\0', "tls-ca", kValue, "FILE", "",
              "check a TLS port's server against the CA certificates in FILE", false, true,
              StoreFileName<&LongOptions::TlsCa>},
    OptionRow{'\0', "tls-cert", kValue, "FILE", "",
              "client certificate for a TLS port (with --tls-key)", false, true,
              StoreFileName<&LongOptions::TlsCert>},
    OptionRow{'\0', "tls-key", kValue, "FILE", "", "the key of --tls-cert", false, true,
              StoreFileName<&LongOptions::TlsKey>},
    OptionRow{'\0', "lanes", kValue, "N", "", "byte lanes of a 16- or 32-bit target", false, true,
              StoreLongValue<&LongOptions::Lanes>, kUsedByDownload, OneOf(kLaneCounts)},
    OptionRow{'\0', "lane", kValue, "K", "0 to N-1", "the byte lane to load", false, true,
              StoreLongValue<&LongOptions::Lane>},
    OptionRow{'\0', "watch", kSwitch, "", "", "download again each time the image file is written",
              false, true, StoreFlag<&LongOptions::Watch>},
    OptionRow{'\0', "no-progress", kSwitch, "", "", "no progress line on stderr", false, true,
              StoreFlag<&LongOptions::NoProgress>},
};

}  // namespace

std::span<const OptionRow> OptionTable() { return kRows; }

std::span<const std::int32_t> BitRates() { return kBitRateList; }

bool AllowedValues::Contains(std::int32_t value) const {
  if (!Values.empty()) {
    return std::find(Values.begin(), Values.end(), value) != Values.end();
  }
  return value >= Min && value <= Max;
}

std::string RangeText(const OptionRow& row) {
  const AllowedValues& allowed = row.Allowed;
  if (!allowed.IsNumeric()) {
    return std::string(row.Range);
  }
  if (allowed.Values.empty()) {
    return NumberText(allowed.Min, allowed.HexBounds) + " to " +
           NumberText(allowed.Max, allowed.HexBounds);
  }
  std::string text;
  for (std::size_t k = 0; k < allowed.Values.size(); ++k) {
    text += (k == 0 ? "" : k + 1 == allowed.Values.size() ? " or " : ", ") +
            std::to_string(allowed.Values[k]);
  }
  return text;
}

const OptionRow* FindLetterOption(char letter) {
  const char upper = UpperAscii(letter);
  for (const OptionRow& row : kRows) {
    if (row.Letter != '\0' && row.Letter == upper) {
      return &row;
    }
  }
  return nullptr;
}

const OptionRow* FindLongOption(std::string_view name) {
  for (const OptionRow& row : kRows) {
    if (!row.LongName.empty() && row.LongName == name) {
      return &row;
    }
  }
  return nullptr;
}

std::string SpellingOf(const OptionRow& row) {
  const bool value = row.Kind == OptionKind::Value;
  if (row.Letter != '\0') {
    return std::string("-") + row.Letter + (value ? ":" : "");
  }
  std::string spelling = "--" + std::string(row.LongName);
  if (value) {
    spelling.append(row.ValueName == "FILE" ? " " : "=")
        .append(row.ValueName);
  }
  return spelling;
}

}  // namespace rompush
