// Every option rompush knows, in one table: the scanner, the diagnostics of
// ignored arguments, the help text after the box and the checks of the
// documents all read these rows. A new option is one new row.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/long_options.h"
#include "cli/params.h"

namespace rompush {

enum class OptionKind { Switch, Value };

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

struct OptionRow {
  char Letter = '\0';         // upper case; '\0' for a long option
  std::string_view LongName;  // without "--"; empty for a letter option
  OptionKind Kind = OptionKind::Switch;
  std::string_view ValueName;  // "PORT", "MS", "FILE" ... for a value option
  // The values allowed, in words ("10 to 500"); the documents must give the
  // same. Empty where any value (a file, a port) is checked elsewhere.
  std::string_view Range;
  std::string_view Description;  // one line, English
  bool InHelpBox = false;        // the -? box describes it
  bool Available = true;         // false: documented, not built yet (-A, -L)
  // Stores the option once it is seen (the value is empty for a switch);
  // false when the value cannot be taken (an empty --map=).
  bool (*Store)(CommandLine& line, std::string_view value) = nullptr;
  // The modes that use the option; given in another, it is said to be ignored.
  unsigned UsedBy = kUsedByBoth;
};

std::span<const OptionRow> OptionTable();

// The row of a letter (either case) or of a long name (exact); nullptr if none.
const OptionRow* FindLetterOption(char letter);
const OptionRow* FindLongOption(std::string_view name);

// How a letter option is written in messages: "-C:" for a value, "-V" for a switch;
// a long option: "--watch", "--lanes=N", "--map FILE".
std::string SpellingOf(const OptionRow& row);

}  // namespace rompush
