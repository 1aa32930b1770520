// Every way a run ends, through the real rompush and the simulator, with
// --report-json: the report's exit status is the process's, each lane's
// confirmed bytes are what the simulator confirmed, and no lane that did not
// finish reads as success anywhere in the report.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "support/process.h"

namespace rompush::e2e {
namespace {

using nlohmann::json;

constexpr auto kDeadline = std::chrono::seconds(20);
const std::string kWaiting = "to be written again (Ctrl-C ends)";

// How the test drives the run.
enum class Drive {
  Run,              // to its end
  SignalAtFault,    // the signal once the simulator's fault rule fired (the host waits on it)
  WatchFailedSave,  // a watch: a good save, a broken one, then SIGINT
};

struct LaneExpectation {
  std::vector<std::string> SimArgs;
  std::string Outcome;  // "complete", "failed", "interrupted", ...
};

struct Case {
  const char* Name;
  std::vector<LaneExpectation> Lanes;  // one simulator each; none: no port is used
  std::vector<std::string> Args;       // after the image (or in place of it): {PORTS} is -C's value
  Drive How = Drive::Run;
  int Signal = 0;
  int ExitStatus = 0;
  bool Image = true;      // the case names an image file
  std::string ImageText;  // its text; empty: 2 KiB of data in Intel HEX
};

// Every string in value (recursively), with the path to it.
void CollectStrings(const json& value, const std::string& path,
                    std::vector<std::pair<std::string, std::string>>& out) {
  if (value.is_string()) {
    out.emplace_back(path, value.get<std::string>());
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.items()) CollectStrings(item, path + "." + key, out);
  } else if (value.is_array()) {
    for (std::size_t k = 0; k < value.size(); ++k) {
      CollectStrings(value[k], path + "[" + std::to_string(k) + "]", out);
    }
  }
}

bool ReadsAsSuccess(const std::string& text) {
  return text == "ok" || text == "complete" ||
         (text.size() >= 3 && text.compare(text.size() - 3, 3, " ok") == 0);
}

// The case's name, so that the test's name is the same in every build.
void PrintTo(const Case& c, std::ostream* out) { *out << c.Name; }

class RunEnd : public testing::TestWithParam<Case> {
 protected:
  std::string Image(const std::string& text) const {
    const std::string file = dir_.File("fw.hex");
    test::WriteFileBytes(file, text.empty() ? IntelHexText(PatternBytes(2048, 9), 0) : text);
    return file;
  }
  test::TempDir dir_;
};

TEST_P(RunEnd, ReportTellsHowItEndedAsTheSimulatorSawIt) {
  const Case& c = GetParam();
  std::vector<std::unique_ptr<SimHarness>> sims;
  std::string ports;
  for (const LaneExpectation& lane : c.Lanes) {
    sims.push_back(std::make_unique<SimHarness>(lane.SimArgs));
    ports += (ports.empty() ? "" : ",") + sims.back()->Port();
  }
  const std::string reportFile = dir_.File("report.json");
  std::vector<std::string> args;
  if (c.Image) args.push_back(Image(c.ImageText));
  for (const std::string& arg : c.Args) {
    const std::size_t at = arg.find("{PORTS}");
    args.push_back(at == std::string::npos ? arg : arg.substr(0, at) + ports + arg.substr(at + 7));
  }
  args.insert(args.end(), {"--report-json", reportFile});

  test::ProcessResult result;
  if (c.How == Drive::Run) {
    result = test::RunProcess(ROMPUSH_BIN, args, kDeadline);
  } else {
    test::StartedProcess run(ROMPUSH_BIN, args);
    if (c.How == Drive::SignalAtFault) {
      // Every lane waits on the confirmation its simulator keeps back.
      for (std::size_t k = 0; k < sims.size(); ++k) {
        ASSERT_TRUE(sims[k]->WaitForOutput("fault ", kDeadline)) << "lane " << k;
      }
    } else {
      ASSERT_TRUE(run.WaitForStderr(kWaiting, 1, kDeadline)) << run.Stderr();
      Image(":10000000ZZ\n");  // a save that cannot be loaded
      ASSERT_TRUE(run.WaitForStderr(kWaiting, 2, kDeadline)) << run.Stderr();
    }
    run.Signal(c.Signal);
    result = run.Finish(kDeadline);
  }
  ASSERT_TRUE(result.Exited) << result.Stderr;
  EXPECT_EQ(result.ExitStatus, c.ExitStatus) << result.Stdout << result.Stderr;

  const json report = json::parse(test::ReadFileBytes(reportFile));
  EXPECT_EQ(report["schema"], 3);
  EXPECT_EQ(report["exit_status"], result.ExitStatus);
  // An image that cannot be loaded (the watch's last save, or the case's own)
  // uses no port.
  const bool loaded = c.How != Drive::WatchFailedSave && c.ImageText.empty();
  const std::size_t lanesUsed = loaded ? c.Lanes.size() : 0;
  ASSERT_EQ(report["lanes"].size(), lanesUsed) << report.dump(2);
  for (std::size_t k = 0; k < lanesUsed; ++k) {
    const json& lane = report["lanes"][k];
    SimRun seen;
    sims[k]->Finish(seen);
    EXPECT_EQ(lane["outcome"], c.Lanes[k].Outcome) << report.dump(2);
    EXPECT_EQ(lane["bytes_confirmed"].get<std::int64_t>(),
              std::stoll(seen.Record.Value("data-confirmed") == "<missing>"
                             ? "0"
                             : seen.Record.Value("data-confirmed")))
        << "lane " << k << "\n" << seen.Record.Text;
    if (lane["outcome"] != "complete") {
      std::vector<std::pair<std::string, std::string>> strings;
      CollectStrings(lane, "lanes[" + std::to_string(k) + "]", strings);
      for (const auto& [path, text] : strings) {
        EXPECT_FALSE(ReadsAsSuccess(text)) << path << ": " << text;
      }
      EXPECT_NE(lane["exit_status"], 0);
    }
  }
  if (!loaded) {
    EXPECT_TRUE(report["image"]["error"].is_string()) << report.dump(2);
    EXPECT_TRUE(report["image"]["crc16"].is_null());
  }
}

const LaneExpectation kGood{{}, "complete"};

Case Ends(const char* name, std::vector<LaneExpectation> lanes, std::vector<std::string> args,
          Drive how, int signal, int exitStatus, bool image = true, std::string imageText = {}) {
  return {name, std::move(lanes), std::move(args), how, signal, exitStatus, image,
          std::move(imageText)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunEnd,
    testing::Values(
        Ends("Success", {kGood}, {"-C:{PORTS}", "-E:6", "-W", "-V"}, Drive::Run, 0, 0),
        Ends("NackAtBlock3", {{{"--fault", "block=3,nack"}, "failed"}}, {"-C:{PORTS}", "-E:6", "-W"},
             Drive::Run, 0, 211),
        Ends("Timeout", {{{"--fault", "block=2,silent"}, "failed"}},
             {"-C:{PORTS}", "-E:6", "-W", "-T:200"}, Drive::Run, 0, 210),
        Ends("HangUp", {{{"--hangup-after", "700"}, "failed"}}, {"-C:{PORTS}", "-E:6", "-W"},
             Drive::Run, 0, 120),
        Ends("SigintMidTransfer",
             {{{"--fault", "block=3,silent", "--announce-faults"}, "interrupted"}},
             {"-C:{PORTS}", "-E:6", "-W", "-T:0"}, Drive::SignalAtFault, SIGINT, 128 + SIGINT),
        Ends("SigtermMidTransfer",
             {{{"--fault", "data=301,silent", "--announce-faults"}, "interrupted"}},
             {"-C:{PORTS}", "-E:6", "-T:0"}, Drive::SignalAtFault, SIGTERM, 128 + SIGTERM),
        Ends("ValidationFailure", {}, {"-C:PTS999999", "-E:9"}, Drive::Run, 0, 2),
        Ends("UnloadableImage", {kGood}, {"-C:{PORTS}", "-E:6"}, Drive::Run, 0, 1, true,
             ":10000000ZZ\n"),
        Ends("TwoLanesOneFailing",
             {{{}, "held"}, {{"--fault", "block=2,nack"}, "failed"}},
             {"-C:{PORTS}", "--lanes=2", "-E:6", "-W"}, Drive::Run, 0, 211),
        Ends("TwoLanesInterrupted",
             {{{"--fault", "block=2,silent", "--announce-faults"}, "interrupted"},
              {{"--fault", "block=2,silent", "--announce-faults"}, "interrupted"}},
             {"-C:{PORTS}", "--lanes=2", "-E:6", "-W", "-T:0"}, Drive::SignalAtFault, SIGINT,
             128 + SIGINT),
        Ends("WatchWithAFailingSave", {kGood}, {"-C:{PORTS}", "-E:6", "-W", "--watch"},
             Drive::WatchFailedSave, SIGINT, 1),
        Ends("CommandMode", {kGood}, {"-C:{PORTS}", "-I:2", "-R:100"}, Drive::Run, 0, 0, false)),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace rompush::e2e
