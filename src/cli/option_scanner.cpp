/*
 * Walks the arguments once from left to right and files each one in a CommandLine.
 * IsOptionArgument separates file names from options; names beginning with "--" go to
 * ScanLongOption, the rest are looked up by their letter. Both ways end in StoreOption, so a
 * repeated option overwrites its earlier value, as a later file name does.
 */
#include "cli/option_scanner.h"

#include <string>
#include <string_view>

namespace rompush {

// On POSIX a leading '/' also starts every absolute path, so it is an option
// prefix only for "/x" and "/x:...": "/?", "/V", "/C:COM1".
bool IsOptionArgument(std::string_view argument) {
  if (argument.empty()) {
    return false;
  }
  switch (argument.front()) {
    case '-':
    case '\\':
      return true;
    case '/':
      // "/tmp/a.hex" has 't' and then 'm', so it is a file name; "/" alone is one too.
      return argument.size() == 2 || (argument.size() > 2 && argument[2] == ':');
    default:
      return false;
  }
}

int ScanLongOption(int argc, const char* const* argv, int index, CommandLine& line) {
  const std::string_view argument = argv[index];
  std::string_view name = argument.substr(2);
  std::string_view value;
  // Only the first '=' splits, so a value may itself contain '='.
  const std::size_t equals = name.find('=');
  const bool hasValue = equals != std::string_view::npos;
  if (hasValue) {
    value = name.substr(equals + 1);
    name = name.substr(0, equals);
  }
  const OptionRow* row = FindLongOption(name);
  const bool takesValue = row != nullptr && row->Kind == OptionKind::Value;
  const bool mayTakeValue = takesValue || (row != nullptr && row->Kind == OptionKind::OptionalValue);
  if (row == nullptr || (!mayTakeValue && hasValue)) {
    line.Long.Unknown.emplace_back(argument);
    return index;
  }
  if (takesValue && !hasValue) {
    if (index + 1 >= argc || argv[index + 1] == nullptr) {
      line.Long.Unknown.emplace_back(argument);
      return index;
    }
    // The next argument is taken whatever it looks like: "--trace --watch" traces to a file named
    // "--watch".
    value = argv[++index];
  }
  // False means the value was refused, as the empty one in "--map=".
  if (!StoreOption(*row, line, value)) {
    line.Long.Unknown.emplace_back(argument);
  }
  return index;
}

CommandLine ScanCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    if (argv[i] == nullptr) {
      continue;
    }
    const std::string_view argument = argv[i];
    if (!IsOptionArgument(argument)) {
      line.Texts.FileName = std::string(argument);
      line.Markers.FileNamePresent = kFileNamePresent;
      continue;
    }
    if (argument.size() < 2) {
      continue;  // a prefix alone
    }
    // "--" alone fails the size test, finds no row for '-' below and is ignored.
    if (argument.size() > 2 && argument.starts_with("--")) {
      i = ScanLongOption(argc, argv, i, line);
      continue;
    }
    // Only the letter counts for a switch ("-Verify" is -V); a value option
    // needs its colon ("-C:COM1"); anything else is ignored.
    const OptionRow* row = FindLetterOption(argument[1]);
    if (row == nullptr) {
      continue;
    }
    const bool withColon = argument.size() > 2 && argument[2] == ':';
    if (row->Kind == OptionKind::Value && withColon) {
      // "-C:" has size 3, so substr(3) is valid and stores an empty text.
      StoreOption(*row, line, argument.substr(3));
    } else if (row->Kind == OptionKind::Switch && !withColon) {
      StoreOption(*row, line, {});
    } else {
      continue;
    }
    // Only letter options get here; long options leave no entry in Given.
    line.Given.push_back({row, std::string(argument)});
  }
  return line;
}

}  // namespace rompush
