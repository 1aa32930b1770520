// librompush's public calls (include/rompush/rompush.h), made of the same
// steps as the program's modes: the loaders and the image CRC, the port
// specs, the download and command sequences, the lanes; the console renderer
// when a call is asked to show its report.
#include <algorithm>
#include <csignal>
#include <string>
#include <initializer_list>
#include <utility>

#include "app/console_renderer.h"
#include "app/exit_status.h"
#include "app/image_map.h"
#include "app/lane_downloads.h"
#include "app/run_record.h"
#include "app/single_lane.h"
#include "base/stop_request.h"
#include "cli/option_table.h"
#include "emulator/command_sequence.h"
#include "emulator/download_sequence.h"
#include "emulator/failure_text.h"
#include "emulator/image_crc.h"
#include "image/image_error.h"
#include "image/byte_lanes.h"
#include "image/image_formats.h"
#include "link/port_diagnosis.h"
#include "link/port_name.h"
#include "link/port_spec.h"
#include "rompush/rompush.h"
#include "rompush_version.h"

namespace rompush {

struct Image::State {
  std::string File;
  std::string Format;
  SparseImageBuffer Buffer;
  LoadedImage Loaded;
  std::uint16_t Crc16 = 0;
  std::vector<ImageRun> Runs;
};

const std::string& Image::File() const { return state_->File; }
const std::string& Image::Format() const { return state_->Format; }
std::uint32_t Image::LoadAddress() const { return state_->Loaded.LoadAddress; }
std::int64_t Image::Size() const { return state_->Buffer.Length(); }
std::uint16_t Image::Crc16() const { return state_->Crc16; }
const std::vector<ImageRun>& Image::Runs() const { return state_->Runs; }

std::vector<std::uint8_t> Image::Bytes(std::int64_t k, std::int64_t count) const {
  const std::int64_t size = Size();
  if (k < 0 || count <= 0 || k >= size) {
    return {};
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(count, size - k)));
  state_->Buffer.Read(static_cast<std::int32_t>(k), bytes.data(), bytes.size());
  return bytes;
}

namespace {

Failure FailureOf(ModeResult result, std::string outcome, std::string step, std::string message,
                  const Transcript& said) {
  Failure failure;
  failure.ExitStatus = ExitStatusFor(result);
  failure.Outcome = std::move(outcome);
  failure.Step = std::move(step);
  failure.Diagnostics = said.Diagnostics();
  failure.Message = !message.empty()                 ? std::move(message)
                    : failure.Diagnostics.empty()    ? failure.Outcome
                                                     : failure.Diagnostics.front();
  return failure;
}

Failure Invalid(std::string message) {
  Transcript none;
  return FailureOf({ResultSource::Validation, 1}, "invalid", "validate", std::move(message), none);
}

Failure Interrupted(std::string step) {
  Transcript none;
  return FailureOf(ResultOf(COMPORT_INTERRUPTED), "interrupted", std::move(step), {}, none);
}

// A value checked against the allowed values of its option's row.
struct RangeCheck {
  char Letter;
  std::optional<int> Value;  // none: not given, nothing to check
  const char* What;
};

// The failure of the first value its row does not allow, if any.
std::optional<Failure> OutsideRange(std::initializer_list<RangeCheck> checks) {
  for (const RangeCheck& check : checks) {
    const OptionRow* row = FindLetterOption(check.Letter);
    if (check.Value && row != nullptr && !row->Allowed.Contains(*check.Value)) {
      return Invalid(std::string(check.What) + " " + std::to_string(*check.Value) + " is outside " +
                     RangeText(*row));
    }
  }
  return std::nullopt;
}

// Shows what a call says on the console when it was asked to, and hands a
// transfer's progress to the caller.
class CallListener final : public TranscriptListener {
 public:
  CallListener(Console show, ProgressCallback progress)
      : show_(show == Console::Show), progress_(std::move(progress)) {}

  void Heard(const TranscriptLine& line) override {
    if (show_) {
      console_.Heard(line);
    }
  }
  bool ShowsProgress() const override {
    return static_cast<bool>(progress_) || (show_ && console_.ShowsProgress());
  }
  void TransferProgress(std::int64_t sent, std::int64_t total, std::string_view line) override {
    Tell(sent, total);
    if (show_ && console_.ShowsProgress()) {
      console_.TransferProgress(sent, total, line);
    }
  }
  void StepProgress(std::string_view line) override {
    if (show_ && console_.ShowsProgress()) {
      console_.StepProgress(line);
    }
  }
  void ClearProgress() override {
    if (show_ && console_.ShowsProgress()) {
      console_.ClearProgress();
    }
  }
  // Progress is told in order and never backwards.
  void Tell(std::int64_t done, std::int64_t total) {
    if (progress_ && done > told_) {
      told_ = done;
      progress_(done, total);
    }
  }

 private:
  bool show_;
  ProgressCallback progress_;
  ConsoleRenderer console_;
  std::int64_t told_ = 0;
};

LineSettings LineFrom(const LineOptions& options) {
  LineSettings line;
  line.BitRate = options.BitRate;
  line.Stop = options.Stop == LineOptions::StopBits::One          ? StopBits::One
              : options.Stop == LineOptions::StopBits::OneAndHalf ? StopBits::OnePointFive
                                                                  : StopBits::Two;
  line.ConfirmationTimeoutMs = options.ConfirmationTimeoutMs;
  line.Tls = {options.TlsCa, options.TlsCert, options.TlsKey};
  return line;
}

// The ports as validation reads them: parsed, a local one looked for.
Result<PortList> PortsFrom(const std::vector<std::string>& names) {
  if (names.empty()) {
    return Invalid("no port given");
  }
  PortList ports;
  for (const std::string& name : names) {
    PortSpec port;
    std::string error;
    if (!ParsePortSpec(name, port, error)) {
      return Invalid(error);
    }
    if (!port.IsNetwork() && !ComportExists(port.Text)) {
      const std::vector<std::string> why = ExplainMissingPort(port.Text);
      return Invalid(why.empty() ? "the port " + port.Text + " does not exist" : why.front());
    }
    ports.push_back(std::move(port));
  }
  return ports;
}

std::vector<std::string> ReportOf(const RunRecord& record) {
  std::vector<std::string> lines;
  for (const LaneRecord& lane : record.Lanes) {
    for (const TranscriptLine& line : lane.Said.Lines()) {
      if (line.Kind != LineKind::Diagnostic) {
        const std::string text = ReportText(line);
        if (!text.empty() && text.back() == '\n') {
          lines.push_back(text.substr(0, text.size() - 1));
        }
      }
    }
  }
  return lines;
}

LaneResult LaneResultOf(const LaneRecord& lane) {
  LaneResult result;
  result.Lane = lane.Lane;
  result.Port = lane.Port;
  result.Outcome = std::string(LaneOutcomeName(lane));
  result.ExitStatus = ExitStatusFor(lane.Result);
  result.ReportLine = LaneResultLine(lane);
  result.BytesTotal = lane.Outcome.BytesTotal;
  result.BytesConfirmed = lane.Outcome.BytesConfirmed;
  result.Crc16 = lane.Outcome.Crc16;
  result.Seconds = lane.Seconds;
  return result;
}

// The first lane that did not complete, as the call's failure.
std::optional<Failure> LaneFailure(const RunRecord& record, ModeResult result) {
  for (const LaneRecord& lane : record.Lanes) {
    if (lane.State == LaneState::Ran && lane.Outcome.Succeeded()) {
      continue;
    }
    Failure failure = FailureOf(result, std::string(LaneOutcomeName(lane)),
                                std::string(SequenceStepName(lane.Outcome.Step)), {}, lane.Said);
    failure.ReportLine = LaneResultLine(lane);
    if (lane.State == LaneState::Ran) {
      // The cause the port or the server gave, else the failure's own line.
      const std::string first = lane.Said.FirstDiagnostic();
      failure.Message = !first.empty() ? first
                                       : FailureText(lane.Outcome,
                                                     FailureAdvice(lane.Outcome.Link, PortSpec{}));
    }
    return failure;
  }
  return std::nullopt;
}

}  // namespace

Result<Image> LoadImage(const std::string& file, std::optional<std::uint32_t> binaryStart) {
  const ImageFormat& format = ImageFormatForFile(file);
  if (format.NeedsStartAddress && !binaryStart) {
    return Invalid(file + " is a raw binary file: give the address of its first byte");
  }
  auto state = std::make_shared<Image::State>();
  state->File = file;
  state->Format = std::string(format.Name);
  Transcript said;
  const ImageError error =
      format.Load({file, binaryStart.value_or(0)}, state->Buffer, state->Loaded, said);
  if (error != kNoError) {
    const char* text = ImageErrorText(error);
    Failure failure = FailureOf({ResultSource::Loader, 1}, "not loaded", "load",
                                file + ": " + (text != nullptr ? text : "cannot be loaded"), said);
    return failure;
  }
  const std::optional<std::uint16_t> crc = ImageCrc16(state->Buffer);
  if (!crc) {
    return Interrupted("load");
  }
  state->Crc16 = *crc;
  for (const DataRun& run : state->Loaded.Runs) {
    state->Runs.push_back({run.First, run.Length});
  }
  return Image(std::move(state));
}

std::vector<std::string> ImageMap(const Image& image, int lanes, std::optional<int> lane) {
  Transcript said;
  ByteLanes byteLanes;
  byteLanes.Count = lanes > 0 ? lanes : 1;
  byteLanes.Lane = lane;
  (void)SayImageMap(said, image.Loaded().Buffer, image.Loaded().Loaded, byteLanes, {},
                    image.Crc16());
  std::vector<std::string> lines;
  for (const TranscriptLine& line : said.Lines()) {
    std::string text = ReportText(line);
    if (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    lines.push_back(std::move(text));
  }
  return lines;
}

Result<Emulator> Emulator::Open(const std::vector<std::string>& ports, LineOptions line) {
  const Result<PortList> checked = PortsFrom(ports);
  if (!checked) {
    return checked.Error();
  }
  if (line.TlsCert.empty() != line.TlsKey.empty()) {
    return Invalid("a client certificate needs its key, and a key its certificate (TlsCert, TlsKey)");
  }
  return Emulator(ports, line);
}

Result<DownloadResult> Emulator::Download(const Image& image, const DownloadOptions& options) const {
  if (std::optional<Failure> outside = OutsideRange({{'E', options.EpromType, "the EPROM type"},
                                                     {'M', options.SramBank, "the SRAM bank"},
                                                     {'R', options.ResetTime, "the reset time"}})) {
    return *outside;
  }
  const Result<PortList> ports = PortsFrom(ports_);
  if (!ports) {
    return ports.Error();
  }
  const Image::State& loaded = image.Loaded();
  DownloadSettings settings;
  settings.Port = ports.Value().front();
  settings.Line = LineFrom(line_);
  settings.LoadAddress = loaded.Loaded.LoadAddress;
  settings.BlockTransfer = options.Block;
  settings.Verify = options.Verify;
  settings.SramBank = options.SramBank;
  settings.EpromType = options.EpromType;
  settings.ResetTime = options.ResetTime;
  settings.ImageCrc16 = loaded.Crc16;  // taken once, at loading
  CallListener listener(options.Show, options.Progress);
  RunRecord record;
  ModeResult result;
  if (ports.Value().size() > 1) {
    LanePresentation how;
    how.Console = options.Show == Console::Show;
    how.Progress = [&listener](std::int64_t done, std::int64_t total) { listener.Tell(done, total); };
    result = RunLaneDownloads(settings, loaded.Buffer, loaded.Loaded.LoadAddress, ports.Value(),
                              record, how);
  } else {
    ByteLanes lanes;
    lanes.Count = options.Lanes > 0 ? options.Lanes : 1;
    lanes.Lane = options.Lane;
    result = RunOneLane(settings, loaded.Buffer, lanes, record, listener);
  }
  if (std::optional<Failure> failed = LaneFailure(record, result)) {
    return *failed;
  }
  DownloadResult done;
  done.Crc16 = loaded.Crc16;
  for (const LaneRecord& lane : record.Lanes) {
    done.Lanes.push_back(LaneResultOf(lane));
    done.BytesConfirmed += lane.Outcome.BytesConfirmed;
  }
  listener.Tell(done.BytesConfirmed, done.BytesConfirmed);
  done.Report = ReportOf(record);
  return done;
}

Result<CommandResult> Emulator::Command(const CommandOptions& options) const {
  if (std::optional<Failure> outside = OutsideRange({{'X', options.RelayValue, "the relay value"},
                                                     {'I', options.MirrorBank, "the SRAM bank"},
                                                     {'R', options.ResetTime, "the reset time"}})) {
    return *outside;
  }
  const Result<PortList> ports = PortsFrom(ports_);
  if (!ports) {
    return ports.Error();
  }
  CommandSettings settings;
  settings.Port = ports.Value().front();
  settings.Line = LineFrom(line_);
  settings.ResetEmulator = options.ResetPulse;
  settings.RelayValue = options.RelayValue;
  settings.MirrorBank = options.MirrorBank;
  settings.ResetTime = options.ResetTime;
  CallListener listener(options.Show, {});
  RunRecord record;
  const ModeResult result = RunCommandLane(settings, record, listener);
  if (std::optional<Failure> failed = LaneFailure(record, result)) {
    return *failed;
  }
  CommandResult done;
  const SequenceOutcome& outcome = record.Lanes.front().Outcome;
  if (outcome.Firmware) {
    done.Firmware = FirmwareInformation{outcome.Firmware->ModelTag, outcome.Firmware->Date,
                                        outcome.Firmware->Time, outcome.Firmware->Version,
                                        PassesModelCheck(*outcome.Firmware)};
  }
  done.Status = outcome.Status;
  done.Report = ReportOf(record);
  return done;
}

Result<FirmwareInformation> Emulator::Firmware(Console show) const {
  CommandOptions options;
  options.Show = show;
  const Result<CommandResult> done = Command(options);
  if (!done) {
    return done.Error();
  }
  return *done.Value().Firmware;
}

void Stop() { RequestStop(SIGINT); }

void ClearStop() { ClearStopRequest(); }

std::string Version() { return std::string(kVersion); }

}  // namespace rompush
