// Every option rompush knows, in one table: the scanner, the diagnostics of
// ignored arguments, the help text after the box and the checks of the
// documents all read these rows. A new option is one new row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/long_options.h"
#include "cli/params.h"

namespace rompush {

// OptionalValue: "--name" alone or "--name=value", never the next argument.
enum class OptionKind { Switch, Value, OptionalValue };

// The numbers a value option allows: Min to Max, or exactly the listed
// Values. The checks use it and the range texts are made from it.
struct AllowedValues {
  std::int32_t Min = 0;
  std::int32_t Max = -1;                  // Max < Min: no numeric range (a file, a port)
  std::span<const std::int32_t> Values;   // not empty: these and no others
  bool HexBounds = false;                 // the text gives the bounds in hexadecimal

  bool IsNumeric() const { return !Values.empty() || Max >= Min; }
  bool Contains(std::int32_t value) const;
};

struct OptionRow;

// A letter option the scanner took, as typed ("-B:9600", "-Verify").
struct GivenOption {
  const OptionRow* Row = nullptr;
  std::string Text;
};

// What the scanner fills from the command line.
struct CommandLine {
  MainParams Texts;       // the option texts as typed
  GeneralParams Markers;  // the option-present markers (the settings stay 0)
  LongOptions Long;
  bool HelpRequested = false;  // -? (or /?, \?)
  std::vector<GivenOption> Given;  // the letter options taken, in command-line order
};

// The modes that use an option (a mask).
enum OptionModes : unsigned {
  kUsedByDownload = 1,  // an image file names what to load
  kUsedByCommand = 2,   // no image file: -C with -Z, -I or -X
  kUsedByBoth = kUsedByDownload | kUsedByCommand,
};

// When validation checks a letter option's number, and how it reads the text.
enum class CheckWhen : std::uint8_t {
  Never,        // no number of its own to check (a switch, a port, the stop bits, a long option)
  WithLine,     // with the line settings, in every mode that uses it; trimmed (-B, -T)
  WhenMarked,   // when its marker holds its number; trimmed
  WhenGiven,    // when its text is not empty once trimmed; validation then sets its marker
  ForRawImage,  // when the image's format needs a start address; untrimmed, missing fails
};

// How a numeric letter option is checked and what a failed check says: the
// English diagnostic names What, the boxed lines are the report's own.
struct ValueRule {
  CheckWhen When = CheckWhen::Never;
  int Order = 0;  // a mode checks its rows by this number (the report's order of messages)
  std::string_view What;  // "the EPROM type"
  std::string_view ConversionMessage;
  std::span<const std::string_view> RangeMessage;
};

struct OptionRow {
  char Letter = '\0';         // upper case; '\0' for a long option
  std::string_view LongName;  // without "--"; empty for a letter option
  OptionKind Kind = OptionKind::Switch;
  std::string_view ValueName;  // "PORT", "MS", "FILE" ... for a value option
  // Where a letter option goes: its text as typed, its checked number and
  // its marker with the marker's own number (each null where it has none).
  std::string MainParams::*Text = nullptr;
  int GeneralParams::*Value = nullptr;
  int GeneralParams::*Marker = nullptr;
  int MarkerNumber = 0;
  // Stores a long option (or -?) once it is seen (the value is empty for a
  // switch); false when the value cannot be taken (an empty --map=). Letter
  // options with a Text or a Marker need none.
  bool (*Store)(CommandLine& line, std::string_view value) = nullptr;
  // The modes that use the option; given in another, it is said to be ignored.
  unsigned UsedBy = kUsedByBoth;
  AllowedValues Allowed = {};  // a numeric value's range, as its check applies it
  ValueRule Rule = {};         // how validation checks the number
  // The values allowed in words, where they are not numbers of Allowed
  // ("1, 1,5 or 2", "0 to N-1"); RangeText() gives every row's. Empty where
  // any value (a file, a port) is checked elsewhere.
  std::string_view Range;
  std::string_view Description;  // one line, English
  bool InHelpBox = false;        // the -? box describes it
  bool Available = true;         // false: documented, not built yet (-A, -L)
  std::string_view Instead;      // a row not built: what does its job, for its diagnostic
};

std::span<const OptionRow> OptionTable();

// The row of a letter (either case) or of a long name (exact); nullptr if none.
const OptionRow* FindLetterOption(char letter);
const OptionRow* FindLongOption(std::string_view name);

// The values a row allows, in words ("10 to 500", "1, 2 or 4"): made from
// Allowed for a numeric row, Range otherwise. The documents must give the same.
std::string RangeText(const OptionRow& row);

// How a letter option is written in messages: "-C:" for a value, "-V" for a switch;
// a long option: "--watch", "--lanes=N", "--map FILE".
std::string SpellingOf(const OptionRow& row);

// Takes an option the scanner found: a letter option's text and marker go
// where its row says (the marker of a WhenGiven row is validation's), a long
// option through its Store. False when the value cannot be taken.
bool StoreOption(const OptionRow& row, CommandLine& line, std::string_view value);

}  // namespace rompush
