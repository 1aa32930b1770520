// An output sink that keeps what the code under test wrote, channel by
// channel, and makes itself the current output while it lives.
//
//   test::RecordingSink out;
//   PrintStarLine();
//   EXPECT_EQ(out.Report(), std::string(75, '*') + "\n");
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/console_renderer.h"
#include "console/output_sink.h"
#include "console/transcript.h"

namespace rompush::test {

class RecordingSink final : public OutputSink {
 public:
  explicit RecordingSink(bool showsProgress = false)
      : showsProgress_(showsProgress), scope_(*this) {}

  void WriteReport(std::string_view text) override { report_ += text; }
  void WriteDiagnostic(std::string_view line) override { diagnostics_.emplace_back(line); }
  bool ShowsProgress() const override { return showsProgress_; }
  void WriteProgress(std::string_view line) override { progress_.emplace_back(line); }
  void ClearProgress() override { ++progressClears_; }
  void Flush() override {}

  // What the code under test said, as the console renders it (into this sink).
  void Render(const Transcript& said) { RenderTranscript(said); }
  // A transcript rendered into this sink as it is said.
  Transcript& Said() { return said_; }

  const std::string& Report() const { return report_; }
  // Returns the report so far and starts a new one.
  std::string TakeReport() { return std::exchange(report_, {}); }
  const std::vector<std::string>& Diagnostics() const { return diagnostics_; }
  const std::vector<std::string>& Progress() const { return progress_; }
  int ProgressClears() const { return progressClears_; }

 private:
  bool showsProgress_;
  std::string report_;
  std::vector<std::string> diagnostics_;
  std::vector<std::string> progress_;
  int progressClears_ = 0;
  ScopedOutputSink scope_;
  ConsoleRenderer renderer_;
  Transcript said_{&renderer_};
};

}  // namespace rompush::test
