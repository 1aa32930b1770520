// Long options ("--name", "--name=value", "--name value"): our own name space
// beside the single-letter options, which keep their meaning.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rompush {

struct LongOptions {
  bool Help = false;     // --help: as -?
  bool Version = false;  // --version: "rompush <version>" and nothing else
  // --lanes=N and --lane=K as typed; validation checks and converts them.
  std::optional<std::string> Lanes;
  std::optional<std::string> Lane;
  bool Watch = false;       // --watch: download again whenever the image file is rewritten
  bool NoProgress = false;  // --no-progress: no progress line, even on a terminal
  bool ListPorts = false;   // --list-ports: the serial ports, one a line, and nothing else
  std::string MapFile;      // --map FILE: the image preview of FILE (empty: not asked)
  // Arguments that looked like long options and were not understood, as typed.
  std::vector<std::string> Unknown;
};

enum class LongOptionKind { Unknown, Switch, Value };

// Whether "--name" (without "--") is a long option, and whether it takes a value.
LongOptionKind KindOfLongOption(std::string_view name);

// Reads the long option at argv[index] (it begins with "--"). A value option
// written as "--name value" takes the next argument too; returns the index
// of the last argument used.
int ScanLongOption(int argc, const char* const* argv, int index, LongOptions& options);

}  // namespace rompush
