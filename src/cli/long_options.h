// Long options ("--name", "--name=value", "--name value"): our own name space
// beside the single-letter options, which keep their meaning. The names are
// rows of the option table.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rompush {

struct LongOptions {
  bool Help = false;     // --help: as -?, then the options the box leaves out
  bool Version = false;  // --version: "rompush <version>" and nothing else
  // --lanes=N and --lane=K as typed; validation checks and converts them.
  std::optional<std::string> Lanes;
  std::optional<std::string> Lane;
  bool Watch = false;       // --watch: download again whenever the image file is rewritten
  bool NoProgress = false;  // --no-progress: no progress line, even on a terminal
  bool ListPorts = false;   // --list-ports: the serial ports, one a line, and nothing else
  std::string MapFile;      // --map FILE: the image preview of FILE (empty: not asked)
  std::string MapSvg;       // --map-svg FILE: that preview as a picture, written to FILE
  // --serve[=HOST:PORT]: the page in the browser (empty value: the default
  // address); --serve-root DIR: the folder whose files the page may name.
  std::optional<std::string> Serve;
  std::string ServeRoot;
  std::string ReportJson;   // --report-json FILE: the run's result as JSON (empty: not asked)
  std::string Trace;        // --trace FILE: the trace of the line ("-": stderr; empty: not asked)
  // --tls-ca FILE, --tls-cert FILE, --tls-key FILE: a network port over TLS
  // checks its server against the CA file (empty: the system's trust store)
  // and shows the client certificate and its key (empty: none).
  std::string TlsCa;
  std::string TlsCert;
  std::string TlsKey;
  // Arguments that looked like long options and were not understood, as typed.
  std::vector<std::string> Unknown;
};

}  // namespace rompush
