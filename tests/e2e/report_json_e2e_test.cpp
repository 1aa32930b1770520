// --report-json FILE against the simulator: the report for each way a run
// ends (success, failed validation, an image that cannot be loaded, a failed
// exchange, a signal, lanes of which one fails), stdout unchanged by it.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "support/process.h"

namespace rompush::e2e {
namespace {

using nlohmann::json;

// CRC of the whole examples/demo.hex, 7290 in decimal. The report carries it as a JSON number,
// while the success test also finds it as the hex text "1C7A" in the lane's result line, so a
// changed demo image means changing both.
constexpr int kDemoCrc16 = 0x1C7A;

// GoogleTest builds a new fixture object for each test, so each one has its own folder and cannot
// read a report left by another.
class ReportJsonE2e : public testing::Test {
 protected:
  std::string ReportFile() const { return dir_.File("report.json"); }
  // Reads the file anew on each call, so the watch test sees the newest report. Text that is not
  // one whole JSON document makes parse throw, which fails the test.
  json Report() const { return json::parse(test::ReadFileBytes(ReportFile())); }
  // No temporary file is left beside the report.
  void ExpectNoTemporaryFileLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      // The dot at the end matters: "report.json" itself does not contain "report.json.", but a
      // name with a suffix, such as "report.json.x1", does.
      EXPECT_EQ(entry.path().filename().string().find("report.json."), std::string::npos)
          << entry.path();
    }
  }
  // exitStatus is the status the process ended with; callers assert that one first, so a mismatch
  // here means that report and process disagree. In a watch it is the status of the last save
  // instead.
  void ExpectHeader(const json& report, int exitStatus, const std::string& mode) const {
    EXPECT_EQ(report["schema"], 3);
    EXPECT_EQ(report["rompush"], PROJECT_VERSION);
    EXPECT_EQ(report["exit_status"], exitStatus);
    EXPECT_EQ(report["mode"], mode);
  }

  test::TempDir dir_;
};

TEST_F(ReportJsonE2e, SuccessReportsImageAndLaneAndLeavesStdoutAsItWas) {
  SimHarness sim({});
  const std::string demo = ProjectFile("examples/demo.hex");
  // The same command without --report-json comes first and gives the reference text; both runs use
  // one simulator, so the port is the same in both outputs.
  const test::ProcessResult plain = sim.Run({demo, "-C:{PORT}", "-E:6", "-W", "-V"});
  const test::ProcessResult reported =
      sim.Run({demo, "-C:{PORT}", "-E:6", "-W", "-V", "--report-json", ReportFile()});
  ASSERT_EQ(reported.ExitStatus, 0) << reported.Stdout << reported.Stderr;
  EXPECT_EQ(reported.Stdout, plain.Stdout);
  EXPECT_EQ(reported.Stderr, plain.Stderr);

  const json report = Report();
  ExpectHeader(report, 0, "download");
  // The name is expected exactly as it was given on the command line.
  EXPECT_EQ(report["image"]["file"], demo);
  EXPECT_EQ(report["image"]["format"], "Intel HEX");
  EXPECT_EQ(report["image"]["load_address"], 0);
  EXPECT_EQ(report["image"]["size"], 8192);
  EXPECT_EQ(report["image"]["crc16"], kDemoCrc16);
  ASSERT_EQ(report["lanes"].size(), 1u);
  const json& lane = report["lanes"][0];
  EXPECT_EQ(lane["lane"], 0);
  EXPECT_EQ(lane["port"], sim.Port());
  EXPECT_EQ(lane["exit_status"], 0);
  EXPECT_EQ(lane["result_line"], "CRC16: 1C7A ok");
  EXPECT_EQ(lane["bytes_confirmed"], 8192);
  // The duration differs from run to run, so it can only be checked to be above zero.
  EXPECT_GT(lane["seconds"].get<double>(), 0.0);
  ExpectNoTemporaryFileLeft();
}

TEST_F(ReportJsonE2e, CommandModeIsOneLaneWithoutImage) {
  SimHarness sim({});
  const test::ProcessResult run = sim.Run({"-C:{PORT}", "-I:1", "--report-json", ReportFile()});
  ASSERT_EQ(run.ExitStatus, 0) << run.Stdout;
  const json report = Report();
  ExpectHeader(report, 0, "command");
  // The image key is there with the value null, not left out, when a run has no image.
  EXPECT_TRUE(report["image"].is_null());
  ASSERT_EQ(report["lanes"].size(), 1u);
  EXPECT_EQ(report["lanes"][0]["result_line"], "Send Command ok");
}

TEST_F(ReportJsonE2e, FailedValidationHasNoLane) {
  const std::string demo = ProjectFile("examples/demo.hex");
  // No simulator is needed, as the run ends with status 2 without using a port. The image's name
  // is known from the arguments, but format and crc16, which come from loading it, stay null.
  const test::ProcessResult run = test::RunProcess(
      ROMPUSH_BIN, {demo, "-C:PTS999999", "-E:9", "--report-json", ReportFile()});
  ASSERT_EQ(run.ExitStatus, 2) << run.Stdout;
  const json report = Report();
  ExpectHeader(report, 2, "download");
  EXPECT_EQ(report["image"]["file"], demo);
  EXPECT_TRUE(report["image"]["format"].is_null());
  EXPECT_TRUE(report["image"]["crc16"].is_null());
  EXPECT_TRUE(report["lanes"].empty());
  ExpectNoTemporaryFileLeft();
}

TEST_F(ReportJsonE2e, ImageThatCannotBeLoaded) {
  SimHarness sim({});
  const std::string image = dir_.File("broken.hex");
  // The record announces 16 data bytes (hex 10) but goes on with "ZZ", which are no hex digits, so
  // loading fails. The port is a working one, so status 1 comes from the image.
  test::WriteFileBytes(image, ":10000000ZZ\n");
  const test::ProcessResult run = sim.Run({image, "-C:{PORT}", "-E:6", "--report-json", ReportFile()});
  ASSERT_EQ(run.ExitStatus, 1) << run.Stdout;
  const json report = Report();
  ExpectHeader(report, 1, "download");
  EXPECT_EQ(report["image"]["file"], image);
  // Null, not 0: a size of 0 would read as an image that was loaded and is empty.
  EXPECT_TRUE(report["image"]["size"].is_null());
  EXPECT_TRUE(report["lanes"].empty());
}

// A file name that is no UTF-8 (Latin-1 "fw\xE4.hex") is written with the
// replacement character, and the report is written all the same.
TEST_F(ReportJsonE2e, AFileNameThatIsNoUtf8IsReplacedNotARefusal) {
  SimHarness sim({});
  // The file is never created, so the run ends with status 1 for a missing image; what counts here
  // is how its name gets into the report.
  const std::string image = dir_.File("fw\xE4.hex");
  const test::ProcessResult run = sim.Run({image, "-C:{PORT}", "-E:6", "--report-json", ReportFile()});
  // nlohmann's dump throws on invalid UTF-8 by default, and an uncaught exception would abort the
  // process; hence the check that it exited at all comes before its status.
  ASSERT_TRUE(run.Exited);
  ASSERT_EQ(run.ExitStatus, 1) << run.Stdout << run.Stderr;
  const json report = Report();
  ExpectHeader(report, 1, "download");
  // The one byte E4 becomes the three bytes EF BF BD, which is U+FFFD in UTF-8; the rest of the
  // path is unchanged.
  EXPECT_EQ(report["image"]["file"], dir_.File("fw\xEF\xBF\xBD.hex"));
}

TEST_F(ReportJsonE2e, RefusedBlockNamesTheFailureAndTheBytesConfirmed) {
  // The simulator confirms block 1 and refuses block 2, so the failure comes after some data has
  // already been counted.
  SimHarness sim({"--fault", "block=2,nack"});
  const test::ProcessResult run = sim.Run(
      {ProjectFile("examples/demo.hex"), "-C:{PORT}", "-E:6", "-W", "--report-json", ReportFile()});
  ASSERT_EQ(run.ExitStatus, 211) << run.Stdout;
  const json report = Report();
  ExpectHeader(report, 211, "download");
  EXPECT_EQ(report["image"]["crc16"], kDemoCrc16);
  ASSERT_EQ(report["lanes"].size(), 1u);
  EXPECT_EQ(report["lanes"][0]["exit_status"], 211);
  EXPECT_EQ(report["lanes"][0]["result_line"], "Error COMPORT: [0x60200211] - Receive NACK.");
  EXPECT_EQ(report["lanes"][0]["bytes_confirmed"], 128);  // block 1 only
}

TEST_F(ReportJsonE2e, StopBySignalIsReported) {
  SimHarness sim({});
  const std::string image = dir_.File("image.bin");
  const std::vector<unsigned char> bytes = PatternBytes(65536, 3);
  test::WriteFileBytes(image, std::string(bytes.begin(), bytes.end()));
  // A character transfer of 64 KiB takes seconds: the signal lands in it.
  test::StartedProcess run(ROMPUSH_BIN,
                           {image, "-C:" + sim.Port(), "-E:6", "-O:0", "--report-json", ReportFile()});
  // Waiting for this line puts the signal after the start of the run, so that there is a lane to
  // report as interrupted.
  ASSERT_TRUE(run.WaitForStdout("EPROM Type 27512 aktiv", std::chrono::seconds(10)));
  run.Signal(SIGTERM);
  const test::ProcessResult stopped = run.Finish(std::chrono::seconds(10));
  // The shell's convention for an end by signal: SIGTERM is 15, so the status is 143.
  ASSERT_EQ(stopped.ExitStatus, 128 + SIGTERM);
  const json report = Report();
  ExpectHeader(report, 128 + SIGTERM, "download");
  ASSERT_EQ(report["lanes"].size(), 1u);
  EXPECT_EQ(report["lanes"][0]["exit_status"], 128 + SIGTERM);
  EXPECT_EQ(report["lanes"][0]["outcome"], "interrupted");
  EXPECT_EQ(report["lanes"][0]["result_line"], "interrupted");
  EXPECT_TRUE(report["lanes"][0]["error"].is_null()) << report["lanes"][0]["error"];  // no failure
  // How far the transfer got depends on when the signal landed, so there is no exact number; less
  // than the full 65536 shows that it was cut short.
  EXPECT_LT(report["lanes"][0]["bytes_confirmed"].get<int>(), 65536);
  ExpectNoTemporaryFileLeft();
}

TEST_F(ReportJsonE2e, TwoLanesOneFailing) {
  SimHarness lane0({});
  // The first block is already refused, so lane 1 ends with 0 bytes confirmed while lane 0 gets
  // all of its data.
  SimHarness lane1({"--fault", "block=1,nack"});
  const test::ProcessResult run =
      test::RunProcess(ROMPUSH_BIN, {ProjectFile("examples/demo.hex"),
                                     "-C:" + lane0.Port() + "," + lane1.Port(), "-E:6", "-W",
                                     "--lanes=2", "--report-json", ReportFile()});
  // The process takes the status of the lane that failed, although lane 0 had no fault of its own.
  ASSERT_EQ(run.ExitStatus, 211) << run.Stdout;
  const json report = Report();
  ExpectHeader(report, 211, "download");
  ASSERT_EQ(report["lanes"].size(), 2u);
  EXPECT_EQ(report["lanes"][0]["port"], lane0.Port());
  // Its data confirmed, lane 0 is held: no lane starts when one failed.
  EXPECT_EQ(report["lanes"][0]["outcome"], "held");
  EXPECT_EQ(report["lanes"][0]["step"], "start");
  EXPECT_EQ(report["lanes"][0]["where"], "the emulation was not started: lane 1 (" +
                                             lane1.Port() + ") did not get its data");
  // Two lanes share the 8192 bytes of the demo image, 4096 each; being held does not take back
  // what was confirmed.
  EXPECT_EQ(report["lanes"][0]["bytes_confirmed"], 4096);
  EXPECT_EQ(report["lanes"][1]["lane"], 1);
  EXPECT_EQ(report["lanes"][1]["exit_status"], 211);
  EXPECT_EQ(report["lanes"][1]["bytes_confirmed"], 0);
  EXPECT_EQ(report["lanes"][1]["result_line"], "Error COMPORT: [0x60200211] - Receive NACK.");
}

TEST_F(ReportJsonE2e, AReportThatCannotBeWrittenIsOneDiagnostic) {
  // The folder is never made, so the report cannot be created there.
  const std::string file = dir_.File("no-such-folder/report.json");
  const test::ProcessResult run =
      test::RunProcess(ROMPUSH_BIN, {"--version", "--report-json", file});
  // --version succeeds, and a report that cannot be written does not change that status. The exact
  // comparison of stderr also proves that there is no second message.
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Stderr, "rompush: cannot write the report " + file + ": No such file or directory\n");
}

// One lane of two to one port is that lane, with that lane's CRC; the image
// keeps the CRC of the whole file.
TEST_F(ReportJsonE2e, OneLaneToOnePortIsNamedByItsNumber) {
  SimHarness sim({});
  const test::ProcessResult run = sim.Run({ProjectFile("examples/demo.hex"), "-C:{PORT}", "-E:6",
                                           "-W", "--lanes=2", "--lane=1", "--report-json",
                                           ReportFile()});
  ASSERT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
  SimRun seen;
  // Finish fills seen with the simulator's record, so it has to come before the CRC is read from
  // it.
  sim.Finish(seen);
  const json report = Report();
  EXPECT_EQ(report["image"]["crc16"], kDemoCrc16);
  ASSERT_EQ(report["lanes"].size(), 1u);
  EXPECT_EQ(report["lanes"][0]["lane"], 1);
  EXPECT_EQ(report["lanes"][0]["outcome"], "complete");
  // The simulator records the CRC as hex text and the report holds a number, hence the conversion
  // with base 16. It covers this lane's 4096 bytes, not the whole file as the image's crc16 does.
  EXPECT_EQ(report["lanes"][0]["crc16"].get<int>(),
            std::stoi(seen.Record.Value("crc-received"), nullptr, 16));
  EXPECT_EQ(report["lanes"][0]["bytes_confirmed"], 4096);
}

TEST_F(ReportJsonE2e, MapNamesItsImage) {
  const std::string demo = ProjectFile("examples/demo.hex");
  const test::ProcessResult run =
      test::RunProcess(ROMPUSH_BIN, {"--map", demo, "--report-json", ReportFile()});
  ASSERT_EQ(run.ExitStatus, 0) << run.Stdout;
  const json report = Report();
  ExpectHeader(report, 0, "map");
  EXPECT_EQ(report["image"]["file"], demo);
  EXPECT_EQ(report["image"]["format"], "Intel HEX");
  EXPECT_EQ(report["image"]["crc16"], kDemoCrc16);
  // A map run uses no port, so lanes is an empty array, while the image was loaded and has its
  // CRC.
  EXPECT_TRUE(report["lanes"].empty());
}

// Each save of a watch is a run of its own: a save that finds the port gone
// rewrites the report with its own status, and a stop while waiting keeps
// the last save's record.
TEST_F(ReportJsonE2e, WatchRewritesTheReportForEverySave) {
  const std::string file = dir_.File("fw.hex");
  test::WriteFileBytes(file, IntelHexText(PatternBytes(100, 1), 0));
  SimHarness sim({});
  // Drops the three letters before the number: PTS7 becomes /dev/pts/7.
  const std::string device = "/dev/pts/" + sim.Port().substr(3);
  // The run gets the port through a link, so the test can make it vanish by removing the link
  // while the simulator keeps its terminal open.
  const std::string link = dir_.File("port0");
  ASSERT_EQ(symlink(device.c_str(), link.c_str()), 0);
  const std::string waiting = "to be written again (Ctrl-C ends)";
  const auto rompush =
      sim.Start({file, "-C:" + link, "-E:6", "-W", "--watch", "--report-json", ReportFile()});
  // This message marks the end of a save, so the report is read after it and not while the
  // transfer still runs.
  ASSERT_TRUE(rompush->WaitForStderr(waiting, 1, std::chrono::seconds(20))) << rompush->Stderr();
  EXPECT_EQ(Report()["lanes"][0]["outcome"], "complete");

  // The link has to go before the file is written: the write sets off the next save, which might
  // otherwise still find the port.
  ASSERT_EQ(unlink(link.c_str()), 0);
  test::WriteFileBytes(file, IntelHexText(PatternBytes(200, 2), 0));
  // Waits for the second appearance, as the message of the first save is already in stderr and
  // would match at once.
  ASSERT_TRUE(rompush->WaitForStderr(waiting, 2, std::chrono::seconds(20))) << rompush->Stderr();
  const json gone = Report();
  ExpectHeader(gone, 1, "download");
  // The first save's completed lane must not linger in the report of a save that reached no port.
  EXPECT_TRUE(gone["lanes"].empty());
  EXPECT_EQ(gone["image"]["file"], file);
  ASSERT_EQ(gone["diagnostics"].size(), 1u);
  EXPECT_NE(gone["diagnostics"][0].get<std::string>().find("is not there"), std::string::npos);

  rompush->Signal(SIGINT);
  const test::ProcessResult result = rompush->Finish(std::chrono::seconds(20));
  ASSERT_TRUE(result.Exited);
  const json last = Report();
  // Compared with the status the process really ended with, so the report must agree with it after
  // the stop as well.
  EXPECT_EQ(last["exit_status"], result.ExitStatus);
  EXPECT_EQ(last["image"]["file"], file);
}

}  // namespace
}  // namespace rompush::e2e
