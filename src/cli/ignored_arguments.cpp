#include "cli/ignored_arguments.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "base/text.h"
#include "cli/option_scanner.h"
#include "cli/option_suggestion.h"
#include "cli/option_table.h"

namespace rompush {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A port name: letters, then digits (COM1, PTS0, ttyUSB0), as -C takes it.
bool LooksLikePortName(std::string_view text) {
  // A test of shape only, used to choose a hint; whether such a port exists is not asked. A path
  // such as "/dev/ttyUSB0" fails on its first character, and a list such as "COM1,COM2" on the
  // comma.
  if (text.empty() || text.size() > 12 || !IsLetter(text.front()) || !IsDigit(text.back())) {
    return false;
  }
  for (char c : text) {
    if (!IsLetter(c) && !IsDigit(c)) {
      return false;
    }
  }
  return true;
}

// A number as the value options take them: decimal, 0x or $ hex, "1,5".
bool LooksLikeNumber(std::string_view text) {
  // Also just a test of shape: "1F" passes although it has no hex prefix, while "FF" fails because
  // the first character must be a digit or '$'. A file name such as "rom.hex" is kept out in the
  // same way.
  if (text.empty() || text.size() > 12 || !(IsDigit(text.front()) || text.front() == '$')) {
    return false;
  }
  for (char c : text) {
    const bool hex = IsDigit(c) || (UpperAscii(c) >= 'A' && UpperAscii(c) <= 'F');
    if (!hex && c != 'x' && c != 'X' && c != '$' && c != ',') {
      return false;
    }
  }
  return true;
}

bool LooksLikeValueOf(const OptionRow& row, std::string_view text) {
  return row.Letter == 'C' ? LooksLikePortName(text) : LooksLikeNumber(text);
}

// The long names other tools give the settings that are letters here.
struct LetterAlias {
  std::string_view LongName;
  char Letter;
};
constexpr LetterAlias kLetterAliases[] = {
    {"port", 'C'},   {"device", 'C'}, {"baud", 'B'},      {"bitrate", 'B'},  {"speed", 'B'},
    {"eprom", 'E'},  {"type", 'E'},   {"verify", 'V'},    {"write", 'W'},    {"block", 'W'},
    {"timeout", 'T'}, {"reset", 'Z'}, {"bank", 'M'},      {"offset", 'O'},   {"address", 'O'},
};

// An unknown long option that names a letter option: the letter, with the
// value where one was given (--port PTS1: -C:PTS1).
std::string LetterFor(std::string_view name, std::string_view value) {
  const std::string lower = ToLowerAscii(name);
  for (const LetterAlias& alias : kLetterAliases) {
    if (alias.LongName != lower) {
      continue;
    }
    const OptionRow* row = FindLetterOption(alias.Letter);
    std::string option{'-', alias.Letter};
    if (row != nullptr && row->Kind == OptionKind::Value) {
      // Appended piece by piece: GCC 12 takes a one-character string joined
      // to a temporary for an overlapping copy (-Wrestrict, at -O2 on ARM).
      option += ':';
      option.append(value.empty() ? row->ValueName : value);
    }
    return option;
  }
  return {};
}

// value: the option's value, in the argument (--port=PTS1) or the next one
// (--port PTS1, which then is taken as the file name: nextIsValue).
std::string UnknownLongOption(const std::string& text, std::string_view name,
                              std::string_view value, bool nextIsValue) {
  if (const std::string letter = LetterFor(name, value); !letter.empty()) {
    std::string line = text + " ignored: unknown option; did you mean " + letter + "?";
    if (nextIsValue) {
      line.append(" (").append(value).append(" is taken as the file name)");
    }
    return line;
  }
  const std::string suggestion = SuggestLongOption(name);
  return text + " ignored: unknown option" +
         (suggestion.empty() ? "" : "; did you mean " + suggestion + "?");
}

// next: the argument after it, which an unknown option leaves to be the
// file name (--port PTS1).
std::string ExplainLongOption(std::string_view argument, const char* next) {
  std::string_view name = argument.substr(2);
  const std::size_t equals = name.find('=');
  const bool hasValue = equals != std::string_view::npos;
  const std::string_view value = hasValue ? name.substr(equals + 1) : std::string_view{};
  name = name.substr(0, equals);
  const std::string text(argument);
  const OptionRow* row = FindLongOption(name);
  if (row == nullptr) {
    if (hasValue) {
      return UnknownLongOption(text, name, value, false);
    }
    const bool nextIsValue = next != nullptr && !IsOptionArgument(next);
    return UnknownLongOption(text, name, nextIsValue ? next : "", nextIsValue);
  }
  const std::string option = "--" + std::string(name);
  if (row->Kind == OptionKind::Switch) {
    return text + " ignored: " + option + " takes no value";
  }
  return text + " ignored: " + (hasValue ? "its value is empty" : "it needs a value") + " (" +
         option + "=" + std::string(row->ValueName) + " or " + option + " " +
         std::string(row->ValueName) + ")";
}

std::string ExplainUnknownLetter(std::string_view argument) {
  const std::string text(argument);
  // Reached only when the table has no row for the letter, so the hint for -h and -H gives way if
  // such an option is ever added.
  if (UpperAscii(argument[1]) == 'H') {
    return text + " ignored: unknown option; did you mean -? or --help?";
  }
  if (argument.size() > 2 && argument[2] == ':') {
    return text + " ignored: unknown option " + text.substr(0, 2);
  }
  return text + " ignored: unknown option";
}

// The explanation for a short option, or empty when the scanner uses it.
std::string ExplainShortOption(std::string_view argument, const char* next) {
  const std::string text(argument);
  if (argument.size() < 2) {
    return text + " ignored: no option letter follows the prefix";
  }
  const OptionRow* row = FindLetterOption(argument[1]);
  if (row == nullptr) {
    return ExplainUnknownLetter(argument);
  }
  const std::string option = std::string(1, argument[0]) + argument[1];
  const bool withColon = argument.size() > 2 && argument[2] == ':';
  if (row->Kind == OptionKind::Switch) {
    if (withColon) {
      return text + " ignored: " + option + " takes no value (did you mean " + option + "?)";
    }
    if (!row->Available) {
      return text + " has no effect: not available yet (" + std::string(row->Description) + ")" +
             (row->Instead.empty() ? "" : "; " + std::string(row->Instead));
    }
    return "";  // "-Verify" counts as -V
  }
  if (withColon) {
    if (argument.size() > 3) {
      return "";
    }
    if (next != nullptr && !IsOptionArgument(next) && LooksLikeValueOf(*row, next)) {
      return text + " " + next + ": a blank after the colon; did you mean " + option + ":" + next +
             "? (" + next + " is taken as the file name)";
    }
    return text + " has no value: write " + option + ":" + std::string(row->ValueName);
  }
  if (argument.size() > 2) {
    // -E=6, the long options' spelling, means -E:6.
    std::string_view value = argument.substr(2);
    if (value.size() > 1 && value.front() == '=') {
      value.remove_prefix(1);
    }
    return text + " ignored: did you mean " + option + ":" + std::string(value) + "?";
  }
  if (next != nullptr && !IsOptionArgument(next) && LooksLikeValueOf(*row, next)) {
    return text + " ignored: did you mean " + option + ":" + next + "? (" + next +
           " is taken as the file name)";
  }
  return text + " ignored: it needs a value, as in " + option + ":" + std::string(row->ValueName);
}

}  // namespace

std::vector<std::string> ExplainUnusedOptions(const CommandLine& line, unsigned usedBy) {
  const bool download = usedBy == kUsedByDownload;
  const bool reset = line.Markers.ResetEmulatorPresent == kResetEmulatorPresent;
  // The order of the tests decides which reason is given: an unavailable option gets none here,
  // then the mode is compared, and the reset rule applies only to options that the command mode
  // does use.
  const auto why = [&](const OptionRow& row) -> std::string {
    if (!row.Available) {
      return {};  // said already: not available yet
    }
    if ((row.UsedBy & usedBy) == 0) {
      return download ? "an image file selects a download"
                      : "without an image file, -C with -Z, -I or -X sends commands only";
    }
    // The reset pulse is the whole command run.
    if (!download && reset && (row.Letter == 'X' || row.Letter == 'I' || row.Letter == 'R')) {
      return "-Z resets the emulator and sends nothing else";
    }
    return {};
  };
  std::vector<std::string> lines;
  for (auto it = line.Given.begin(); it != line.Given.end(); ++it) {
    const OptionRow* row = it->Row;
    const auto same = [row](const GivenOption& given) { return given.Row == row; };
    // Occurrences are matched by table row and not by text, so for "-E:5 -E:6" the first is
    // skipped and at most one line appears, quoting "-E:6".
    if (std::find_if(std::next(it), line.Given.end(), same) != line.Given.end()) {
      continue;  // the last one counts
    }
    if (const std::string reason = why(*row); !reason.empty()) {
      lines.push_back(it->Text + " is ignored: " + reason);
    }
  }
  return lines;
}

std::vector<std::string> ExplainIgnoredArguments(int argc, const char* const* argv) {
  std::vector<std::string> lines;
  std::vector<std::string> fileNames;
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    if (argv[i] == nullptr) {
      continue;
    }
    const std::string_view argument = argv[i];
    if (!IsOptionArgument(argument)) {
      fileNames.emplace_back(argument);
      continue;
    }
    if (argument.size() > 2 && argument.starts_with("--")) {
      CommandLine scratch;
      i = ScanLongOption(argc, argv, i, scratch);
      if (!scratch.Long.Unknown.empty()) {
        lines.push_back(ExplainLongOption(argument, i + 1 < argc ? argv[i + 1] : nullptr));
      }
      continue;
    }
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (std::string explanation = ExplainShortOption(argument, next); !explanation.empty()) {
      lines.push_back(std::move(explanation));
    }
  }
  // The last file name wins; the ones before it are dropped.
  for (std::size_t k = 0; k + 1 < fileNames.size(); ++k) {
    lines.push_back(fileNames[k] + " ignored: only the last file name counts (" + fileNames.back() +
                    ")");
  }
  return lines;
}

}  // namespace rompush
