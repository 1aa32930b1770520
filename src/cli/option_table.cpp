/*
 * Holds the command line options as rows of one constant table, with the lookups, range texts and
 * store step that work on them. A scanner finds a row by letter or long name and hands it with the
 * typed value to StoreOption, which writes into a CommandLine through the member pointers and the
 * Store function of the row. Values stay text at this stage; the rows only carry the allowed
 * values, the messages and the order for later checks. The table lives as long as the program, so
 * row pointers may be kept, as ScanCommandLine does in Given.
 */
#include "cli/option_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "base/text.h"
#include "emulator/hex_format.h"

namespace rompush {
namespace {

// The field is a template argument, so each flag gets its own function with the signature the
// other Store functions have, and a row can name it without extra data. The value goes unused:
// ScanLongOption has already refused a switch written with "=value".
template <bool LongOptions::*Flag>
bool StoreFlag(CommandLine& line, std::string_view) {
  line.Long.*Flag = true;
  return true;
}
// Takes an empty text too, because "not given" and "given without a value" differ: without --serve
// the optional has no value, plain --serve stores "". "--lanes=" stores "" as well and fails later
// in CheckByteLanes, where it does not convert.
template <std::optional<std::string> LongOptions::*Field>
bool StoreLongValue(CommandLine& line, std::string_view value) {
  (line.Long.*Field).emplace(value);
  return true;
}
// The single = is an assignment: it sets the flag and yields true, the result that means the value
// was accepted.
bool StoreHelp(CommandLine& line, std::string_view) { return line.HelpRequested = true; }
// For a row that is recognised but has nothing to record. The row of -A has no Text or Marker
// either, so the option leaves only its entry in Given.
bool StoreNothing(CommandLine&, std::string_view) { return true; }
// The text is stored before it is judged, so "--map a.hex --map=" ends with an empty MapFile,
// which reads as not asked. The false result makes ScanLongOption list the argument as unknown.
bool StoreMapFile(CommandLine& line, std::string_view file) {
  line.Long.MapFile = std::string(file);
  return !file.empty();
}
bool StoreReportJson(CommandLine& line, std::string_view file) {
  line.Long.ReportJson = std::string(file);
  return !file.empty();
}
// Same rule as StoreMapFile, with the field chosen by the row: an empty name clears the field and
// is refused.
template <std::string LongOptions::*Field>
bool StoreFileName(CommandLine& line, std::string_view file) {
  line.Long.*Field = std::string(file);
  return !file.empty();
}

// Contains accepts these in any order, but the messages print them as they stand here. The boxed
// message breaks after the tenth entry (38400), so a rate inserted before that point moves the
// break.
constexpr std::int32_t kBitRateList[] = {110,    300,    600,    1200,   2400,   4800,
                                         9600,   14400,  19200,  38400,  57600,  115200,
                                         128000, 230400, 256000, 460800, 921600};
constexpr std::int32_t kBanks[] = {1, 2};
constexpr std::int32_t kLaneCounts[] = {1, 2, 4};
// The top of the signed 32-bit range. Hexadecimal texts above it convert to negative numbers
// ($FFFFFFFF is -1), so Between(0, kLargest) refuses them.
constexpr std::int32_t kLargest = 0x7FFFFFFF;

// Both bounds belong to the range. hexBounds changes only how RangeText prints them, not which
// values pass or how they may be typed.
constexpr AllowedValues Between(std::int32_t min, std::int32_t max, bool hexBounds = false) {
  return {min, max, {}, hexBounds};
}
// The bounds 0 and -1 form a range that holds nothing, so an empty list would allow no value at
// all instead of letting some through. The span does not own the numbers: pass an array that lives
// as long as the table.
constexpr AllowedValues OneOf(std::span<const std::int32_t> values) { return {0, -1, values, false}; }

// Zero stays a plain "0" even in a hexadecimal range, so the range of -O reads "0 to 0x..." and
// not "0x0 to 0x...".
std::string NumberText(std::int32_t value, bool hex) {
  if (!hex || value == 0) {
    return std::to_string(value);
  }
  return "0x" + FormatHex(static_cast<std::uint32_t>(value), 1);
}

// The bit rates in the two lines of the range message: the first ten, then
// the rest.
std::string BitRateLine(std::size_t first, std::size_t end) {
  // The eight blanks line the rates up with the other continuation lines of the boxed messages.
  // With first 0 and end 10 the line runs from 110 to 38400.
  std::string line = "        ";
  for (std::size_t k = first; k < end && k < std::size(kBitRateList); ++k) {
    line += (k == first ? "" : ", ") + std::to_string(kBitRateList[k]);
  }
  // A line that stops before the end of the list closes with a comma, because the next one
  // continues it; the line that reaches the end has none.
  return line + (end < std::size(kBitRateList) ? "," : "");
}
// These two strings must stay above kBaudRateRange, which holds views into them, and below the
// list they are built from: objects in one source file are initialised in the order of their
// definitions.
const std::string kBitRatesFirst = BitRateLine(0, 10);
const std::string kBitRatesRest = BitRateLine(10, std::size(kBitRateList));

// The boxed messages of the value checks; the invalid baud rate takes four
// lines for one error.
const std::array<std::string_view, 4> kBaudRateRange = {
    "Error: the baud rate is invalid !", "        are valid values:", kBitRatesFirst,
    kBitRatesRest};
constexpr std::array<std::string_view, 1> kTimeoutRange = {
    "Error: the timeout time of the command confirmation is outside the range of 0 - 0xFFFFFFFF !"};
// 1F is hexadecimal for 31, the upper bound in the row of -X. The limits are typed into the text
// by hand, so a new bound in the row needs a new text here.
constexpr std::array<std::string_view, 1> kRelayRange = {
    "Fehler: der Speicherbereich liegt außerhalb des Wertebereiches von 00 - 1F !"};
constexpr std::array<std::string_view, 1> kBankRange = {
    "Fehler: der Speicherbereich liegt außerhalb des Wertebereiches von 1 - 2 !"};
constexpr std::array<std::string_view, 1> kResetTimeRange = {
    "Fehler: die Reset Zeit außerhalb des Wertebereiches von 10ms - 500ms !"};
constexpr std::array<std::string_view, 1> kBinaryStartRange = {
    "Fehler: die Startadresse der Daten im Binaerfile liegt außerhalb des Wertebereiches von 0 - "
    "0xFFFFFFFF !"};
constexpr std::array<std::string_view, 1> kJumpAddressRange = {
    "Fehler: die Startadresse des Jump-Befehls liegt außerhalb des Wertebereiches von 0 - "
    "0xFFFFFFFF !"};
constexpr std::array<std::string_view, 1> kEpromTypeRange = {
    "Fehler: der EPROM Type liegt außerhalb des Wertebereiches von 1 - 6 !"};
constexpr std::array<std::string_view, 1> kNopCountRange = {
    "Fehler: Nop's liegen außerhalb des Wertebereiches von 1 - 50 !"};
// Shared by the rows of -M, -I and -X; a change of wording shows in all three.
constexpr std::string_view kBankConversion =
    "Fehler: der Speicherbereich kann nicht in einen numerischen Wert konvertiert werden !";

using M = MainParams;
using G = GeneralParams;
constexpr OptionKind kValue = OptionKind::Value;

// Letter options first, in the order of the help box, then the long options.
// A mode checks its numeric rows by Rule.Order: O J E M N for a download,
// X I for commands, then R for both.
// Each row names only the fields it sets; the others keep their defaults
// (GCC 12 warns about designated initializers that leave fields out).
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
// Letters must be upper case and, like long names, unique: the lookups return the first match, and
// FindLetterOption raises only the typed letter. A row records its value through Text and Marker,
// through Store, or both. Value names the numeric field that belongs to the text, but StoreOption
// does not fill it. Rule.Order need not follow the row order: -E stands before -M and -J, yet -J
// has 2, -E 3 and -M 4. -S and --lane have no Allowed values and describe theirs in Range.
const std::array kRows = {
    OptionRow{.Letter = 'C', .Kind = kValue, .ValueName = "PORT", .Text = &M::PortName,
              .Marker = &G::PortPresent, .MarkerNumber = kPortPresent,
              .Description = "serial port: COM<n>, PTS<n>, a name in /dev, a device path, "
                             "rfc2217://, tcp://, rfc2217+tls:// or tls://HOST:PORT",
              .InHelpBox = true},
    OptionRow{.Letter = 'B', .Kind = kValue, .ValueName = "RATE", .Text = &M::BaudRate,
              .Value = &G::BaudRate, .Allowed = OneOf(kBitRateList),
              .Rule = {CheckWhen::WithLine, 0, "the bit rate",
                       "Error: the baud rate cannot be converted to a numeric value !",
                       kBaudRateRange},
              .Description = "bit rate of the line (default 115200)", .InHelpBox = true},
    OptionRow{.Letter = 'S', .Kind = kValue, .ValueName = "BITS", .Text = &M::StopBits,
              .Range = "1, 1,5 or 2", .Description = "stop bits (default 2)", .InHelpBox = true},
    OptionRow{.Letter = 'T', .Kind = kValue, .ValueName = "MS", .Text = &M::ConfirmationTimeout,
              .Value = &G::ConfirmationTimeout, .Allowed = Between(0, kLargest),
              .Rule = {CheckWhen::WithLine, 0, "the confirmation timeout in ms",
                       "Error: the command confirmation timeout time cannot be converted to a "
                       "numeric value !",
                       kTimeoutRange},
              .Description = "time to wait for each confirmation in ms, 0: no limit (default 1500)",
              .InHelpBox = true},
    OptionRow{.Letter = 'O', .Kind = kValue, .ValueName = "ADDR", .Text = &M::BinaryStartAddress,
              .Value = &G::BinaryStartAddress, .UsedBy = kUsedByDownload,
              .Allowed = Between(0, kLargest, true),
              .Rule = {CheckWhen::ForRawImage, 1, "the start address of a binary image",
                       "Fehler: die Startadresse der Daten im Binaerfile kann nicht in einen\n"
                       "numerischen Wert konvertiert werden !",
                       kBinaryStartRange},
              .Description = "start address of a raw binary image (*.bin)", .InHelpBox = true},
    OptionRow{.Letter = 'E', .Kind = kValue, .ValueName = "TYPE", .Text = &M::EpromType,
              .Value = &G::EpromType, .Marker = &G::EpromTypePresent,
              .MarkerNumber = kEpromTypePresent, .UsedBy = kUsedByDownload,
              .Allowed = Between(1, 6),
              .Rule = {CheckWhen::WhenMarked, 3, "the EPROM type",
                       "Fehler: der EPROM-Type kann nicht in einen numerischen Wert konvertiert "
                       "werden !",
                       kEpromTypeRange},
              .Description = "EPROM type: 1=2716 ... 6=27512", .InHelpBox = true},
    OptionRow{.Letter = 'R', .Kind = kValue, .ValueName = "MS", .Text = &M::ResetTime,
              .Value = &G::ResetTime, .Marker = &G::ResetTimePresent,
              .MarkerNumber = kResetTimePresent, .Allowed = Between(10, 500),
              .Rule = {CheckWhen::WhenMarked, 8, "the reset time in ms",
                       "Fehler: die Reset Zeit kann nicht in einen numerischen Wert konvertiert "
                       "werden !",
                       kResetTimeRange},
              .Description = "reset the target for MS ms (VRX2)", .InHelpBox = true},
    OptionRow{.Letter = 'M', .Kind = kValue, .ValueName = "BANK", .Text = &M::SramBank,
              .Value = &G::SramBank, .Marker = &G::SramBankPresent,
              .MarkerNumber = kSramBankPresent, .UsedBy = kUsedByDownload,
              .Allowed = OneOf(kBanks),
              .Rule = {CheckWhen::WhenMarked, 4, "the SRAM bank", kBankConversion, kBankRange},
              .Description = "SRAM bank to load: 1=0..64k, 2=64k..128k (VRX2)", .InHelpBox = true},
    OptionRow{.Letter = 'I', .Kind = kValue, .ValueName = "BANK", .Text = &M::MirrorBank,
              .Value = &G::MirrorBank, .Marker = &G::MirrorBankPresent,
              .MarkerNumber = kMirrorBankPresent, .UsedBy = kUsedByCommand,
              .Allowed = OneOf(kBanks),
              .Rule = {CheckWhen::WhenMarked, 7, "the mirror bank", kBankConversion, kBankRange},
              .Description = "command: switch the emulation to SRAM bank BANK (VRX2)",
              .InHelpBox = true},
    OptionRow{.Letter = 'V', .Marker = &G::VerifyPresent, .MarkerNumber = kVerifyPresent,
              .UsedBy = kUsedByDownload,
              .Description = "verify the data after the download (VRX2)", .InHelpBox = true},
    OptionRow{.Letter = 'W', .Marker = &G::WritePresent, .MarkerNumber = kWritePresent,
              .UsedBy = kUsedByDownload,
              .Description = "block transfer (much faster than one byte at a time)",
              .InHelpBox = true},
    OptionRow{.Letter = 'Z', .Marker = &G::ResetEmulatorPresent,
              .MarkerNumber = kResetEmulatorPresent, .UsedBy = kUsedByCommand,
              .Description = "command: reset the emulator by a pulse on DTR", .InHelpBox = true},
    OptionRow{.Letter = 'A', .Store = StoreNothing,
              .Description = "start the bootloader for a firmware update", .InHelpBox = true,
              .Available = false},
    OptionRow{.Letter = 'L', .Marker = &G::LogfilePresent, .MarkerNumber = kLogfilePresent,
              .Description = "write a log file", .InHelpBox = true, .Available = false,
              .Instead = "--trace FILE writes a trace of the line"},
    OptionRow{.Letter = '?', .Store = StoreHelp, .Description = "this help", .InHelpBox = true},
    OptionRow{.Letter = 'X', .Kind = kValue, .ValueName = "VALUE", .Text = &M::RelayValue,
              .Value = &G::RelayValue, .Marker = &G::RelayPresent, .MarkerNumber = kRelayPresent,
              .UsedBy = kUsedByCommand, .Allowed = Between(0, 31),
              .Rule = {CheckWhen::WhenMarked, 6, "the relay test value", kBankConversion, kRelayRange},
              .Description = "command: relay test with VALUE (VRX2)"},
    OptionRow{.Letter = 'J', .Kind = kValue, .ValueName = "ADDR", .Text = &M::JumpAddress,
              .Value = &G::JumpAddress, .Marker = &G::JumpAddressPresent,
              .MarkerNumber = kJumpAddressPresent, .UsedBy = kUsedByDownload,
              .Allowed = Between(0, kLargest, true),
              .Rule = {CheckWhen::WhenGiven, 2, "the jump address",
                       "Fehler: die Startadresse des Jump-Befehls kann nicht in einen numerischen "
                       "Wert konvertiert werden !",
                       kJumpAddressRange},
              .Description = "jump address: checked only, the emulation starts at 0"},
    OptionRow{.Letter = 'N', .Kind = kValue, .ValueName = "COUNT", .Text = &M::NopCount,
              .Value = &G::NopCount, .Marker = &G::NopCountPresent,
              .MarkerNumber = kNopCountPresent, .UsedBy = kUsedByDownload,
              .Allowed = Between(1, 50),
              .Rule = {CheckWhen::WhenMarked, 5, "the NOP count",
                       "Fehler: die Anzahl der Nop's kann nicht in einen numerischen Wert "
                       "konvertiert werden !",
                       kNopCountRange},
              .Description = "NOP count: checked only, nothing is sent"},
    OptionRow{.LongName = "help", .Store = StoreFlag<&LongOptions::Help>,
              .Description = "the help text with this section"},
    OptionRow{.LongName = "version", .Store = StoreFlag<&LongOptions::Version>,
              .Description = "print the version, then commit, build and platform"},
    OptionRow{.LongName = "list-ports", .Store = StoreFlag<&LongOptions::ListPorts>,
              .Description =
                  "list the local serial ports, one a line; -C also takes rfc2217://, tcp://, "
                  "rfc2217+tls:// and tls://"},
    OptionRow{.LongName = "map", .Kind = kValue, .ValueName = "FILE", .Store = StoreMapFile,
              .Description = "show the data runs, gaps and CRC-16 of FILE; nothing is sent"},
    OptionRow{.LongName = "map-svg", .Kind = kValue, .ValueName = "FILE",
              .Store = StoreFileName<&LongOptions::MapSvg>,
              .Description = "with --map: write the map as an SVG picture to FILE"},
    OptionRow{.LongName = "serve", .Kind = OptionKind::OptionalValue, .ValueName = "HOST:PORT",
              .Store = StoreLongValue<&LongOptions::Serve>,
              .Description = "serve the page on 127.0.0.1 (or HOST:PORT) until Ctrl-C"},
    OptionRow{.LongName = "serve-root", .Kind = kValue, .ValueName = "DIR",
              .Store = StoreFileName<&LongOptions::ServeRoot>,
              .Description = "with --serve: the folder whose image files the page may name"},
    OptionRow{.LongName = "report-json", .Kind = kValue, .ValueName = "FILE",
              .Store = StoreReportJson,
              .Description = "write the run's result to FILE as JSON, however the run ends"},
    OptionRow{.LongName = "trace", .Kind = kValue, .ValueName = "FILE",
              .Store = StoreFileName<&LongOptions::Trace>,
              .Description = "write every byte on the line with its time to FILE (-: stderr)"},
    OptionRow{.LongName = "tls-ca", .Kind = kValue, .ValueName = "FILE",
              .Store = StoreFileName<&LongOptions::TlsCa>,
              .Description = "check a TLS port's server against the CA certificates in FILE"},
    OptionRow{.LongName = "tls-cert", .Kind = kValue, .ValueName = "FILE",
              .Store = StoreFileName<&LongOptions::TlsCert>,
              .Description = "client certificate for a TLS port (with --tls-key)"},
    OptionRow{.LongName = "tls-key", .Kind = kValue, .ValueName = "FILE",
              .Store = StoreFileName<&LongOptions::TlsKey>, .Description = "the key of --tls-cert"},
    OptionRow{.LongName = "lanes", .Kind = kValue, .ValueName = "N",
              .Store = StoreLongValue<&LongOptions::Lanes>, .UsedBy = kUsedByDownload,
              .Allowed = OneOf(kLaneCounts), .Description = "byte lanes of a 16- or 32-bit target"},
    OptionRow{.LongName = "lane", .Kind = kValue, .ValueName = "K",
              .Store = StoreLongValue<&LongOptions::Lane>, .Range = "0 to N-1",
              .Description = "the byte lane to load"},
    OptionRow{.LongName = "watch", .Store = StoreFlag<&LongOptions::Watch>,
              .Description = "download again each time the image file is written"},
    OptionRow{.LongName = "no-progress", .Store = StoreFlag<&LongOptions::NoProgress>,
              .Description = "no progress line on stderr"},
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace

// The span refers to the table itself, nothing is copied, and its rows come in the order of their
// definition.
std::span<const OptionRow> OptionTable() { return kRows; }

bool AllowedValues::Contains(std::int32_t value) const {
  // A list takes precedence over Min and Max: for --lanes, 2 passes and 3 does not, although 3
  // lies between the smallest and the largest entry. Without a list both bounds count as allowed,
  // so -R takes 10 and 500.
  if (!Values.empty()) {
    return std::find(Values.begin(), Values.end(), value) != Values.end();
  }
  return value >= Min && value <= Max;
}

// Builds the range from the same values that Contains tests, so a message made with it cannot
// drift from the check. -E gives "1 to 6"; a row without numeric values falls back to its own
// Range text, such as "0 to N-1" for --lane.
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
    // The last entry is joined by " or ", those between by a comma: 1, 2, 4 becomes "1, 2 or 4"
    // and 1, 2 becomes "1 or 2". The test for the first entry comes first, so a list of one gets
    // no joining word.
    text += (k == 0 ? "" : k + 1 == allowed.Values.size() ? " or " : ", ") +
            std::to_string(allowed.Values[k]);
  }
  return text;
}

const OptionRow* FindLetterOption(char letter) {
  // Letters match in either case: "-v" finds the row of -V.
  const char upper = UpperAscii(letter);
  for (const OptionRow& row : kRows) {
    // Rows of long options have no letter. The test for '\0' keeps them out, so that a NUL
    // character cannot match the first of them.
    if (row.Letter != '\0' && row.Letter == upper) {
      return &row;
    }
  }
  return nullptr;
}

const OptionRow* FindLongOption(std::string_view name) {
  for (const OptionRow& row : kRows) {
    // Letter rows have an empty long name, which "--=x" would otherwise match, since its name part
    // is empty. The comparison is exact: "--Watch" and "--wat" find nothing and end up among the
    // unknown options.
    if (!row.LongName.empty() && row.LongName == name) {
      return &row;
    }
  }
  return nullptr;
}

// Gives an option the way a user would type it. Letter rows show just the prefix, with a colon if
// a value must follow: "-C:" and "-V". Long rows add the placeholder of the value.
std::string SpellingOf(const OptionRow& row) {
  const bool value = row.Kind == OptionKind::Value;
  if (row.Letter != '\0') {
    return std::string("-") + row.Letter + (value ? ":" : "");
  }
  std::string spelling = "--" + std::string(row.LongName);
  // The brackets mark the value as optional: "--serve[=HOST:PORT]". It is attached with '='
  // because ScanLongOption does not take the next argument for such an option.
  if (row.Kind == OptionKind::OptionalValue) {
    return spelling + "[=" + std::string(row.ValueName) + "]";
  }
  if (value) {
    // Only the placeholder "FILE" is set off by a blank: "--map FILE", but "--lanes=N" and
    // "--serve-root=DIR". The scanner takes both forms for each of them.
    spelling.append(row.ValueName == "FILE" ? " " : "=")
        .append(row.ValueName);
  }
  return spelling;
}

// Applies the parts of a row in turn: text, marker, Store function. A repeated option overwrites
// what the earlier one stored. The text is copied into a string, so it does not depend on value
// afterwards.
bool StoreOption(const OptionRow& row, CommandLine& line, std::string_view value) {
  if (row.Text != nullptr) {
    line.Texts.*row.Text = std::string(value);
  }
  // -J is the one row with WhenGiven: its text is stored but its marker is left alone here. "-E:6"
  // sets EpromTypePresent at once, even if the value later turns out to be invalid.
  if (row.Marker != nullptr && row.Rule.When != CheckWhen::WhenGiven) {
    line.Markers.*row.Marker = row.MarkerNumber;
  }
  // Only a Store function can refuse a value. Those of the letter rows always return true, which
  // is why ScanCommandLine may drop the result, while ScanLongOption has to look at it.
  return row.Store == nullptr || row.Store(line, value);
}

}  // namespace rompush
