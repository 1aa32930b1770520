// One call of librompush's public API, for the tests that hold the program,
// the C++ API and the Python module to the same result: the call is given as
// JSON on the command line, its result printed as JSON on stdout.
//   api_runner '{"ports": ["PTS3"], "baud": 115200, "timeout_ms": 1500,
//                "image": "fw.hex", "download": {"eprom_type": 6, "block": true,
//                "lanes": 2, "lane": 1}}'
//   api_runner '{"ports": ["PTS3"], "command": {"relay": 5}}'
// SIGINT stops the call (rompush::Stop), as Ctrl-C stops the program; the
// runner prints "calling" on stderr once the call is about to begin.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "rompush/rompush.h"

namespace {

using Json = nlohmann::ordered_json;

void OnInterrupt(int) { rompush::Stop(); }

// A missing key and an explicit null both give nullopt, so the library sees the option as not
// given. The contains test has to come first, because operator[] on a const object must not be
// used with an absent key.
template <typename T>
std::optional<T> Optional(const Json& object, const char* key) {
  if (!object.contains(key) || object[key].is_null()) {
    return std::nullopt;
  }
  return object[key].get<T>();
}

// One object per lane, in the order of the result. A lane without a CRC gives null, which keeps it
// apart from a CRC that is 0.
Json LanesJson(const std::vector<rompush::LaneResult>& lanes) {
  Json list = Json::array();
  for (const rompush::LaneResult& lane : lanes) {
    list.push_back({{"lane", lane.Lane},
                    {"port", lane.Port},
                    {"outcome", std::string(rompush::OutcomeName(lane.Outcome))},
                    {"step", std::string(rompush::StepName(lane.Step))},
                    {"exit_status", lane.ExitStatus},
                    {"result_line", lane.ReportLine},
                    {"bytes_confirmed", lane.BytesConfirmed},
                    {"crc16", lane.Crc16 ? Json(*lane.Crc16) : Json(nullptr)},
                    {"diagnostics", lane.Diagnostics}});
  }
  return list;
}

// The one shape for every failure, whether from opening, loading, a command or a download. A null
// lane means the failure names none; lane 0 is printed as 0.
Json FailureJson(const rompush::Failure& failure) {
  return {{"ok", false},
          {"exit_status", failure.ExitStatus},
          {"outcome", std::string(rompush::OutcomeName(failure.Outcome))},
          {"step", std::string(rompush::StepName(failure.Step))},
          {"lane", failure.Lane ? Json(*failure.Lane) : Json(nullptr)},
          {"report_line", failure.ReportLine},
          {"message", failure.Message},
          {"diagnostics", failure.Diagnostics},
          {"lanes", LanesJson(failure.Lanes)}};
}

// Opens the ports, then sends either the command or the image; the first step that fails ends the
// call with its FailureJson. "ports" must be present, and without "command" so must "image" and
// "download".
Json Run(const Json& call) {
  rompush::LineOptions line;
  // Unlike Optional, value() falls back only when the key is absent; an explicit null here throws.
  line.BitRate = call.value("baud", 115200);
  line.ConfirmationTimeoutMs = call.value("timeout_ms", 1500);
  const rompush::Result<rompush::Emulator> emulator =
      rompush::Emulator::Open(call["ports"].get<std::vector<std::string>>(), line);
  if (!emulator) {
    return FailureJson(emulator.Error());
  }
  // Comes after a successful open, so a port that fails to open never prints it. The image is
  // loaded only later. stderr is unbuffered, so a waiting test sees the line at once.
  std::fprintf(stderr, "calling\n");
  // A command takes precedence: "image" and "download" are then not read.
  if (call.contains("command")) {
    const Json& c = call["command"];
    rompush::CommandOptions options;
    options.ResetPulse = c.value("reset", false);
    options.RelayValue = Optional<int>(c, "relay");
    options.MirrorBank = Optional<int>(c, "bank");
    options.ResetTime = Optional<int>(c, "reset_time");
    const rompush::Result<rompush::CommandResult> done = emulator.Value().Command(options);
    if (!done) {
      return FailureJson(done.Error());
    }
    return {{"ok", true}, {"exit_status", 0}, {"outcome", "complete"},
            {"diagnostics", done.Value().Diagnostics}, {"lanes", LanesJson(done.Value().Lanes)}};
  }
  // binary_start is read from the top level of the call, not from "download".
  const rompush::Result<rompush::Image> image =
      rompush::LoadImage(call["image"].get<std::string>(), Optional<std::uint32_t>(call, "binary_start"));
  if (!image) {
    return FailureJson(image.Error());
  }
  const Json& d = call["download"];
  rompush::DownloadOptions options;
  options.EpromType = Optional<int>(d, "eprom_type");
  options.Block = d.value("block", false);
  options.Verify = d.value("verify", false);
  options.SramBank = Optional<int>(d, "sram_bank");
  options.ResetTime = Optional<int>(d, "reset_time");
  options.Lanes = Optional<int>(d, "lanes");
  options.Lane = Optional<int>(d, "lane");
  const rompush::Result<rompush::DownloadResult> done =
      emulator.Value().Download(image.Value(), options);
  if (!done) {
    return FailureJson(done.Error());
  }
  return {{"ok", true},
          {"exit_status", 0},
          {"outcome", "complete"},
          {"crc16", done.Value().Crc16 ? Json(*done.Value().Crc16) : Json(nullptr)},
          {"diagnostics", done.Value().Diagnostics},
          {"lanes", LanesJson(done.Value().Lanes)}};
}

}  // namespace

// The exit status is 0 even when the call failed; the caller must read "ok" and "exit_status" in
// the JSON. Only a wrong argument count returns 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: api_runner JSON\n");
    return 2;
  }
  // Installed before Run, so the handler is in place by the time "calling" appears. The empty
  // initializer leaves SA_RESTART unset, so a blocking system call can return with EINTR on SIGINT
  // instead of being resumed.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  std::cout << Run(Json::parse(argv[1])).dump() << "\n";
  return 0;
}
