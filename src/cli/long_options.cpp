/*
 * Scans long options by table: a row gives the name, whether a value follows, and a function that
 * stores it in LongOptions. ScanLongOption splits the argument, finds the row and calls that
 * function; whatever does not fit is kept in Unknown as typed, and the scan goes on.
 */
#include "cli/long_options.h"

#include <array>
#include <string>
#include <string_view>

namespace rompush {
namespace {

struct LongOptionRow {
  std::string_view Name;  // without "--"
  bool TakesValue;
  // Stores the option; returns false when the value is not acceptable.
  bool (*Store)(LongOptions& options, std::string_view value);
};

// The lambdas for switches return the true they assign; those for the lanes use the comma operator
// to drop the result of emplace and return true. The lane texts are not checked here.
constexpr std::array<LongOptionRow, 8> kLongOptions = {{
    {"help", false, [](LongOptions& o, std::string_view) { return o.Help = true; }},
    {"version", false, [](LongOptions& o, std::string_view) { return o.Version = true; }},
    {"lanes", true, [](LongOptions& o, std::string_view v) { return o.Lanes.emplace(v), true; }},
    {"lane", true, [](LongOptions& o, std::string_view v) { return o.Lane.emplace(v), true; }},
    {"watch", false, [](LongOptions& o, std::string_view) { return o.Watch = true; }},
    {"no-progress", false, [](LongOptions& o, std::string_view) { return o.NoProgress = true; }},
    {"list-ports", false, [](LongOptions& o, std::string_view) { return o.ListPorts = true; }},
    {"map", true,
     [](LongOptions& o, std::string_view file) {
       // Stored before the test, so a false result does not undo it; it only makes the caller list
       // the argument in Unknown.
       o.MapFile = std::string(file);
       return !file.empty();
     }},
}};

const LongOptionRow* FindRow(std::string_view name) {
  for (const LongOptionRow& row : kLongOptions) {
    if (row.Name == name) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

LongOptionKind KindOfLongOption(std::string_view name) {
  const LongOptionRow* row = FindRow(name);
  if (row == nullptr) {
    return LongOptionKind::Unknown;
  }
  return row->TakesValue ? LongOptionKind::Value : LongOptionKind::Switch;
}

int ScanLongOption(int argc, const char* const* argv, int index, LongOptions& options) {
  const std::string_view argument = argv[index];
  std::string_view name = argument.substr(2);
  std::string_view value;
  // Only the first '=' splits, so "--map=a=b" names the file "a=b".
  const std::size_t equals = name.find('=');
  const bool hasValue = equals != std::string_view::npos;
  if (hasValue) {
    value = name.substr(equals + 1);
    name = name.substr(0, equals);
  }
  const LongOptionRow* row = FindRow(name);
  if (row == nullptr || (!row->TakesValue && hasValue)) {
    options.Unknown.emplace_back(argument);
    return index;
  }
  if (row->TakesValue && !hasValue) {
    if (index + 1 >= argc || argv[index + 1] == nullptr) {
      options.Unknown.emplace_back(argument);
      return index;
    }
    // Moving index on tells the caller that the value is used up: "--lanes 2" at index 3 returns
    // 4, and the caller continues after that.
    value = argv[++index];
  }
  if (!row->Store(options, value)) {
    options.Unknown.emplace_back(argument);
  }
  return index;
}

}  // namespace rompush
