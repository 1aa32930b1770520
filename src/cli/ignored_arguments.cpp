#include "cli/ignored_arguments.h"

#include <string_view>

#include "base/text.h"
#include "cli/long_options.h"
#include "cli/option_scanner.h"

namespace rompush {
namespace {

constexpr std::string_view kValueLetters = "BCEIJMNORSTX";
constexpr std::string_view kSwitchLetters = "?LVZW";

bool IsValueLetter(char letter) { return kValueLetters.find(letter) != std::string_view::npos; }
bool IsSwitchLetter(char letter) { return kSwitchLetters.find(letter) != std::string_view::npos; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A port name: letters, then digits (COM1, PTS0, ttyUSB0), as -C takes it.
bool LooksLikePortName(std::string_view text) {
  if (text.empty() || text.size() > 7 || !IsLetter(text.front()) || !IsDigit(text.back())) {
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

bool LooksLikeValueOf(char letter, std::string_view text) {
  return letter == 'C' ? LooksLikePortName(text) : LooksLikeNumber(text);
}

std::string ExplainLongOption(std::string_view argument) {
  std::string_view name = argument.substr(2);
  const std::size_t equals = name.find('=');
  const bool hasValue = equals != std::string_view::npos;
  name = name.substr(0, equals);
  const std::string text(argument);
  switch (KindOfLongOption(name)) {
    case LongOptionKind::Unknown:
      return text + " ignored: unknown option";
    case LongOptionKind::Switch:
      return text + " ignored: --" + std::string(name) + " takes no value";
    case LongOptionKind::Value:
      break;
  }
  return text + " ignored: " + (hasValue ? "its value is empty" : "it needs a value") + " (--" +
         std::string(name) + "=VALUE or --" + std::string(name) + " VALUE)";
}

// The explanation for a short option, or empty when the scanner uses it.
std::string ExplainShortOption(std::string_view argument, const char* next) {
  const std::string text(argument);
  if (argument.size() < 2) {
    return text + " ignored: no option letter follows the prefix";
  }
  const char letter = UpperAscii(argument[1]);
  const std::string option = std::string(1, argument[0]) + argument[1];
  if (argument.size() > 2 && argument[2] == ':') {
    if (IsValueLetter(letter)) {
      return argument.size() == 3 ? text + " has no value: write " + option + ":VALUE" : "";
    }
    if (IsSwitchLetter(letter)) {
      return text + " ignored: " + option + " takes no value (did you mean " + option + "?)";
    }
    return text + " ignored: unknown option " + option;
  }
  if (IsSwitchLetter(letter)) {
    return "";  // "-Verify" counts as -V
  }
  if (!IsValueLetter(letter)) {
    return text + " ignored: unknown option";
  }
  if (argument.size() > 2) {
    return text + " ignored: did you mean " + option + ":" + std::string(argument.substr(2)) + "?";
  }
  if (next != nullptr && !IsOptionArgument(next) && LooksLikeValueOf(letter, next)) {
    return text + " ignored: did you mean " + option + ":" + next + "? (" + next +
           " is taken as the file name)";
  }
  return text + " ignored: it needs a value, as in " + option + ":VALUE";
}

}  // namespace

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
      LongOptions scratch;
      i = ScanLongOption(argc, argv, i, scratch);
      if (!scratch.Unknown.empty()) {
        lines.push_back(ExplainLongOption(argument));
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
