// The run's result as data for machines (--report-json FILE): a collector
// that the modes fill in while they run, written as one JSON object when the
// run ends, whichever way it ends. Without --report-json there is no
// collector and the modes' calls do nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/exit_status.h"
#include "console/output_sink.h"
#include "image/image_buffer.h"
#include "image/image_loaders.h"

namespace rompush {

struct ReportedImage {
  std::string File;  // as given
  // Known once the image is loaded.
  std::string Format;
  std::optional<std::uint32_t> LoadAddress;
  std::optional<std::int64_t> Size;
  std::optional<std::uint16_t> Crc16;
};

// One lane: a single port is lane 0.
struct ReportedLane {
  int Lane = 0;
  std::string Port;  // as the report shows it
  int ExitStatus = 0;
  std::string ResultLine;  // the lane's last boxed report line, without its box
  std::int64_t BytesConfirmed = 0;
  double Seconds = 0;
};

struct RunReport {
  std::string Path;  // where it is written
  std::string Mode;  // download, command, map, help, version, list-ports
  std::optional<ReportedImage> Image;
  std::vector<ReportedLane> Lanes;
};

// The collector of the current run, or null when no report was asked for.
RunReport* CurrentRunReport();

// Makes report the current collector for its lifetime.
class ScopedRunReport {
 public:
  explicit ScopedRunReport(RunReport& report);
  ~ScopedRunReport();
  ScopedRunReport(const ScopedRunReport&) = delete;
  ScopedRunReport& operator=(const ScopedRunReport&) = delete;

 private:
  RunReport* previous_;
};

// What the modes tell the collector; each does nothing without one.
void ReportMode(std::string_view mode);
// Forgets the image and the lanes of the run before (watch mode).
void BeginNextReportedRun();
void ReportImageFile(const std::string& file);
void ReportLoadedImage(std::string_view format, const LoadedImage& loaded,
                       const SparseImageBuffer& image);

// Times one lane from construction to Finish, which adds it to the
// collector with the lane's result, confirmed bytes and result line.
class LaneRecorder {
 public:
  LaneRecorder(int lane, std::string port);
  // The lane's time ends here (any thread); without it, at Finish.
  void Stop() { end_ = std::chrono::steady_clock::now(); }
  void Finish(ModeResult result, std::int64_t bytesConfirmed, std::string resultLine);

 private:
  ReportedLane lane_;
  std::chrono::steady_clock::time_point start_;
  std::optional<std::chrono::steady_clock::time_point> end_;
};

// The text of the last boxed line in report text ("* ok   *" gives "ok"),
// blank boxed lines left out; empty when there is none.
std::string LastBoxedLine(std::string_view reportText);

// Passes everything on to another sink and keeps the last boxed line of the
// report that went through.
class BoxedLineTap final : public OutputSink {
 public:
  explicit BoxedLineTap(OutputSink& next) : next_(next) {}
  void WriteReport(std::string_view text) override;
  void WriteDiagnostic(std::string_view line) override { next_.WriteDiagnostic(line); }
  bool ShowsProgress() const override { return next_.ShowsProgress(); }
  void WriteProgress(std::string_view line) override { next_.WriteProgress(line); }
  void WriteTransferProgress(std::int64_t sent, std::int64_t total,
                             std::string_view line) override {
    next_.WriteTransferProgress(sent, total, line);
  }
  void ClearProgress() override { next_.ClearProgress(); }
  void Flush() override { next_.Flush(); }

  const std::string& LastLine() const { return last_; }

 private:
  OutputSink& next_;
  std::string partial_;  // the report's line that has no end yet
  std::string last_;
};

// The report as one JSON object (the schema is doc/report-json.md).
std::string RunReportJson(const RunReport& report, int exitStatus);

// Writes the current collector's report with the run's exit status, replacing
// its file at once (a temporary file renamed); a failure is one diagnostic.
// Nothing without a collector.
void WriteCurrentRunReport(int exitStatus);

}  // namespace rompush
