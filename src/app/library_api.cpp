// librompush's public calls (include/rompush/rompush.h): conversion only.
// The typed settings become the program's options and are checked by the
// program's validation, with its words; the calls run on the same session,
// sequences and lane runners as the program's modes, and their results are
// read off the same run record (FailedLane, the exit status).
#include <algorithm>
#include <csignal>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/checked_image.h"
#include "app/console_renderer.h"
#include "app/exit_status.h"
#include "app/image_map.h"
#include "app/run_record.h"
#include "app/run_settings.h"
#include "app/session.h"
#include "app/trace_file.h"
#include "app/trace_line.h"
#include "base/file_open.h"
#include "base/stop_request.h"
#include "cli/lane_check.h"
#include "cli/option_scanner.h"
#include "cli/params.h"
#include "cli/settings_validation.h"
#include "emulator/failure_text.h"
#include "emulator/firmware_info.h"
#include "emulator/hex_format.h"
#include "rompush/rompush.h"
#include "rompush_version.h"

namespace rompush {

// Filled in completely by LoadImage and from then on reached only as const. Runs repeats
// Loaded.Runs in the public type, so that Image::Runs can return a reference.
struct Image::State {
  std::string File;
  std::string Format;
  SparseImageBuffer Buffer;
  LoadedImage Loaded;
  std::uint16_t Crc16 = 0;
  std::vector<ImageRun> Runs;
};

// What the library's own code sees of an Image.
class ImageAccess {
 public:
  using State = Image::State;
  // The accessors dereference the state without a check, so it must not be null.
  static Image Made(std::shared_ptr<const Image::State> state) { return Image(std::move(state)); }
  static const Image::State& Of(const Image& image) { return *image.state_; }
};

const std::string& Image::File() const { return state_->File; }
const std::string& Image::Format() const { return state_->Format; }
std::uint32_t Image::LoadAddress() const { return state_->Loaded.LoadAddress; }
std::int64_t Image::Size() const { return state_->Buffer.Length(); }
std::uint16_t Image::Crc16() const { return state_->Crc16; }
const std::vector<ImageRun>& Image::Runs() const { return state_->Runs; }

// k is an offset from the image's start, not an address. Asking past the end shortens the answer:
// size 10, k 8 and count 5 give 2 bytes. A negative k, a k at or past the end, or a count of zero
// or less gives an empty vector.
std::vector<std::uint8_t> Image::Bytes(std::int64_t k, std::int64_t count) const {
  const std::int64_t size = Size();
  if (k < 0 || count <= 0 || k >= size) {
    return {};
  }
  // Comparing count with size - k avoids the sum k + count, which could overflow for a very large
  // count.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(count, size - k)));
  state_->Buffer.Read(static_cast<std::int32_t>(k), bytes.data(), bytes.size());
  return bytes;
}

// With no default label a compiler can warn when a new enumerator lacks its name; the return after
// the switch covers values that are no enumerator. LaneFailure falls back on these words when it
// has no diagnostic to quote.
std::string_view OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Complete:
      return "complete";
    case Outcome::Failed:
      return "failed";
    case Outcome::Aborted:
      return "aborted";
    case Outcome::Interrupted:
      return "interrupted";
    case Outcome::Held:
      return "held";
    case Outcome::NotStarted:
      return "not started";
    case Outcome::Invalid:
      return "invalid";
    case Outcome::NotLoaded:
      return "not loaded";
    case Outcome::Closed:
      return "closed";
  }
  return "failed";
}

// Step::None has no name and gives an empty string, as does a value outside the enumeration.
std::string_view StepName(Step step) {
  switch (step) {
    case Step::Validate:
      return "validate";
    case Step::Load:
      return "load";
    case Step::Open:
      return "open";
    case Step::Identify:
      return "identify";
    case Step::Configure:
      return "configure";
    case Step::Transfer:
      return "transfer";
    case Step::Verify:
      return "verify";
    case Step::Start:
      return "start";
    case Step::ResetPulse:
      return "reset pulse";
    case Step::None:
      break;
  }
  return "";
}

namespace {

// The lane's state is settled before End is read, since a lane that was not started has no
// sequence end to report.
Outcome OutcomeOf(const LaneRecord& lane) {
  if (lane.State == LaneState::NotStarted) {
    return Outcome::NotStarted;
  }
  switch (lane.Outcome.End) {
    case SequenceEnd::Complete:
      return Outcome::Complete;
    case SequenceEnd::Failed:
      return Outcome::Failed;
    case SequenceEnd::Aborted:
      return Outcome::Aborted;
    case SequenceEnd::Interrupted:
      return Outcome::Interrupted;
    case SequenceEnd::Held:
      return Outcome::Held;
  }
  return Outcome::Failed;
}

// Step::Validate and Step::Load have no counterpart here, because they happen before a sequence
// runs; InvalidFailure and LoadImage set them directly.
Step StepOf(SequenceStep step) {
  switch (step) {
    case SequenceStep::None:
      return Step::None;
    case SequenceStep::Open:
      return Step::Open;
    case SequenceStep::Identify:
      return Step::Identify;
    case SequenceStep::Configure:
      return Step::Configure;
    case SequenceStep::Transfer:
      return Step::Transfer;
    case SequenceStep::Verify:
      return Step::Verify;
    case SequenceStep::Start:
      return Step::Start;
    case SequenceStep::ResetPulse:
      return Step::ResetPulse;
  }
  return Step::None;
}

// The program's options for typed settings: what the library is given is
// checked by the program's validation, never by checks of its own.
class Options {
 public:
  void Add(std::string word) { words_.push_back(std::move(word)); }
  // An absent setting adds no word at all, so the validation sees it as not given and not as zero.
  // Value('B', 9600) adds -B:9600, and a given 0 is passed on as :0 to be judged there.
  void Value(char letter, std::optional<int> value) {
    if (value) {
      Add(std::string("-") + letter + ":" + std::to_string(*value));
    }
  }
  void Flag(char letter, bool given) {
    if (given) {
      Add(std::string("-") + letter);
    }
  }
  // An empty string counts as not given. Name and value form one word, so spaces in a file name do
  // not split it.
  void Long(const char* name, const std::string& value) {
    if (!value.empty()) {
      Add(std::string("--") + name + "=" + value);
    }
  }
  void Lanes(std::optional<int> lanes, std::optional<int> lane) {
    if (lanes) {
      Add("--lanes=" + std::to_string(*lanes));
    }
    if (lane) {
      Add("--lane=" + std::to_string(*lane));
    }
  }
  // The pointers refer to the strings in words_, so they hold only while this object lives and
  // gets no further words.
  CommandLine Scanned() const {
    std::vector<const char*> argv;
    for (const std::string& word : words_) {
      argv.push_back(word.c_str());
    }
    return ScanCommandLine(static_cast<int>(argv.size()), argv.data());
  }

 private:
  // The first word stands where a program's own name stands in argv; the options follow it.
  std::vector<std::string> words_{"rompush"};
};

// Forms the port list as -C takes it: COM1 and COM2 become COM1,COM2. An empty vector gives an
// empty string, which is left to the validation.
std::string Joined(const std::vector<std::string>& ports) {
  std::string joined;
  for (const std::string& port : ports) {
    joined += (joined.empty() ? "" : ",") + port;
  }
  return joined;
}

// -C, -B, -S, -T and the TLS files.
Options LineOptionsOf(const std::vector<std::string>& ports, const LineOptions& line) {
  Options options;
  // Unlike the optional values, -C and -S are added on each call.
  options.Add("-C:" + Joined(ports));
  options.Value('B', line.BitRate);
  // Translates the public enumeration into the program's own; a value other than One or OneAndHalf
  // is taken as Two.
  const StopBits stop = line.Stop == LineOptions::StopBits::One          ? StopBits::One
                        : line.Stop == LineOptions::StopBits::OneAndHalf ? StopBits::OnePointFive
                                                                         : StopBits::Two;
  options.Add("-S:" + std::string(StopBitsText(stop)));
  options.Value('T', line.ConfirmationTimeoutMs);
  options.Long("tls-ca", line.TlsCa);
  options.Long("tls-cert", line.TlsCert);
  options.Long("tls-key", line.TlsKey);
  return options;
}

// One transcript line can render as several text lines. The text "a", line end, line end, "b",
// line end gives "a", "" and "b": empty lines inside are kept, while a final line end adds no
// empty line.
std::vector<std::string> ReportLinesOf(const TranscriptLine& line) {
  std::vector<std::string> lines;
  std::string text = ReportText(line);
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) {
    lines.push_back(text.substr(start));
  }
  return lines;
}

// What a call says, heard as the program would show it: kept for the
// result, on the console when asked, told to the session's observer and the
// call's progress callback.
class CallListener final : public TranscriptListener {
 public:
  // A null observer and an empty progress callback are both allowed; each is tested before it is
  // called.
  CallListener(Console show, ProgressCallback progress, Observer* observer)
      : show_(show == Console::Show), progress_(std::move(progress)), observer_(observer) {}

  void Heard(const TranscriptLine& line) override {
    if (show_) {
      console_.Heard(line);
    }
    if (line.Kind == LineKind::Diagnostic) {
      diagnostics_.push_back(line.Text);
      if (observer_ != nullptr) {
        observer_->Diagnostic(line.Text);
      }
      // Diagnostics stop here, so they never enter the report and the two lists stay apart in the
      // result.
      return;
    }
    for (std::string& text : ReportLinesOf(line)) {
      if (observer_ != nullptr) {
        // The observer has to be told before the text is moved into report_.
        observer_->ReportLine(text);
      }
      report_.push_back(std::move(text));
    }
  }
  // True as soon as anybody wants progress, even with a quiet console. That is why the methods
  // below ask the console again before drawing on it.
  bool ShowsProgress() const override {
    return static_cast<bool>(progress_) || observer_ != nullptr ||
           (show_ && console_.ShowsProgress());
  }
  void TransferProgress(std::int64_t sent, std::int64_t total, std::string_view line) override {
    Tell(sent, total);
    if (show_ && console_.ShowsProgress()) {
      console_.TransferProgress(sent, total, line);
    }
  }
  // A step has no byte count, so only the console hears of it; the callback and the observer get
  // counts alone.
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
    // Counts of 0, 512, 512 and 1024 reach the callback as 512 and 1024. Since told_ starts at 0,
    // a count of 0 is not told, and a repeated final count is dropped here as well.
    if (done > told_) {
      told_ = done;
      if (progress_) {
        progress_(done, total);
      }
      if (observer_ != nullptr) {
        observer_->Progress(done, total);
      }
    }
  }
  const std::vector<std::string>& Report() const { return report_; }
  const std::vector<std::string>& Diagnostics() const { return diagnostics_; }

 private:
  bool show_;
  ProgressCallback progress_;
  // Not owned; it may be null and must outlive the call.
  Observer* observer_;
  ConsoleRenderer console_;
  std::int64_t told_ = 0;
  std::vector<std::string> report_;
  std::vector<std::string> diagnostics_;
};

// A validation the settings did not pass: its words, nothing sent.
Failure InvalidFailure(const ValidatedSettings& checked) {
  Failure failure;
  // The number of validation errors serves as the result code from which the exit status is made.
  failure.ExitStatus = ExitStatusFor(
      {ResultSource::Validation, static_cast<std::uint32_t>(checked.ErrorCount)});
  failure.Outcome = Outcome::Invalid;
  failure.Step = Step::Validate;
  failure.Diagnostics = checked.Said.Diagnostics();
  for (const TranscriptLine& line : checked.Said.Lines()) {
    // Only the first boxed line is kept as the report line; later ones do not replace it.
    if (line.Kind == LineKind::Boxed && failure.ReportLine.empty()) {
      failure.ReportLine = line.Text;
    }
  }
  // The first diagnostic is preferred, and the report line serves when there is none.
  failure.Message = !failure.Diagnostics.empty() ? failure.Diagnostics.front() : failure.ReportLine;
  return failure;
}

LaneResult LaneResultOf(const LaneRecord& lane) {
  LaneResult result;
  result.Lane = lane.Lane;
  result.Port = lane.Port;
  result.Outcome = OutcomeOf(lane);
  // A step is reported only for a lane that ran; otherwise the record holds no step that was
  // reached.
  result.Step = lane.State == LaneState::Ran ? StepOf(lane.Outcome.Step) : Step::None;
  result.ExitStatus = ExitStatusFor(lane.Result);
  result.ReportLine = LaneResultLine(lane);
  // Where tells the place of a failure, so it stays empty for a lane that succeeded or never ran.
  if (lane.State == LaneState::Ran && !lane.Outcome.Succeeded()) {
    result.Where = lane.Outcome.Where;
  }
  result.BytesTotal = lane.Outcome.BytesTotal;
  result.BytesConfirmed = lane.Outcome.BytesConfirmed;
  result.Crc16 = lane.Outcome.Crc16;
  result.Seconds = lane.Seconds;
  result.Diagnostics = lane.Said.Diagnostics();
  return result;
}

std::vector<LaneResult> LaneResultsOf(const RunRecord& record) {
  std::vector<LaneResult> lanes;
  for (const LaneRecord& lane : record.Lanes) {
    lanes.push_back(LaneResultOf(lane));
  }
  return lanes;
}

// The failed lane (FailedLane) as the call's failure; its message is the
// line the program gives it on stderr.
Failure LaneFailure(const RunRecord& record, const LaneRecord& lane,
                    const CallListener& listener) {
  Failure failure;
  failure.ExitStatus = ExitStatusFor(lane.Result);
  failure.Outcome = OutcomeOf(lane);
  failure.Step = lane.State == LaneState::Ran ? StepOf(lane.Outcome.Step) : Step::None;
  failure.Lane = lane.Lane;
  failure.Port = lane.Port;
  failure.ReportLine = LaneResultLine(lane);
  failure.Where = lane.State == LaneState::Ran ? lane.Outcome.Where : std::string();
  // These are the diagnostics the whole call heard, from all lanes; those of a single lane are in
  // its entry of Lanes.
  failure.Diagnostics = listener.Diagnostics();
  failure.Lanes = LaneResultsOf(record);
  // Interruption is tested first, so that a stopped run is not reported with the words of an
  // unrelated diagnostic.
  if (lane.State == LaneState::Ran && lane.Outcome.End == SequenceEnd::Interrupted) {
    const std::string where = InterruptedWhere(lane.Outcome);
    failure.Message = where.empty() ? "interrupted" : "interrupted: " + where;
  } else if (lane.State == LaneState::Ran) {
    // The cause the port or the server gave (why it would not open, what a
    // server refused), else the failure's own line.
    for (const std::string& line : lane.Said.Diagnostics()) {
      // Searching backwards from position 0 matches only at the start of the line, so this asks
      // whether the line begins with the prefix. Warnings are skipped because they do not explain
      // the failure.
      if (line.rfind("warning: ", 0) != 0) {
        failure.Message = line;
        break;
      }
    }
    if (failure.Message.empty()) {
      failure.Message = lane.Port + " failed: " +
                        FailureText(lane.Outcome, FailureAdvice(lane.Outcome.Link, PortSpec{}));
    }
  } else {
    // A lane that did not run is explained by the first thing the call heard, or else by the name
    // of its outcome.
    failure.Message = !failure.Diagnostics.empty() ? failure.Diagnostics.front()
                                                   : std::string(OutcomeName(failure.Outcome));
  }
  return failure;
}

}  // namespace

// The session's trace of the line: to its file (LineOptions::TraceFile)
// and, line by line, to its observer; lanes trace at once.
class SessionTrace final : public LinkTrace {
 public:
  SessionTrace(const std::string& file, Observer* observer) : observer_(observer) {
    if (!file.empty()) {
      file_.emplace(file);
    }
  }
  // Emulator::State attaches the trace only when this is true, so a session without trace file or
  // observer has no trace set.
  bool Wanted() const { return (file_ && file_->IsOpen()) || observer_ != nullptr; }
  // Why the file could not be written, once; empty when it could.
  std::string TakeProblem() {
    if (!file_ || told_) {
      return {};
    }
    std::string problem = file_->Problem();
    // Marked as told only once there is a problem, so a write that fails later in the session is
    // still reported, for example by the check after a download.
    told_ = !problem.empty();
    return problem;
  }

  void Record(const TraceEvent& event) override {
    if (file_) {
      file_->Record(event);
    }
    if (observer_ != nullptr) {
      // Covers both the shared buffer line_ and the call to the observer, so lanes tracing at once
      // are heard one whole line at a time. The buffer is overwritten by the next event.
      const std::lock_guard<std::mutex> hold(lock_);
      line_.clear();
      AppendTraceLine(line_, event);
      line_.pop_back();  // the line end
      observer_->Trace(line_);
    }
  }

 private:
  std::optional<TraceFile> file_;
  Observer* observer_;
  bool told_ = false;
  std::mutex lock_;
  std::string line_;
};

// What an open Emulator keeps between calls: the session with its ports, and the names and line
// settings from which each call builds its options anew.
struct Emulator::State {
  State(std::vector<std::string> names, const LineOptions& line, const ValidatedSettings& checked,
        Observer* observer)
      : Names(std::move(names)),
        Line(line),
        Core(checked.Ports, checked.Line, /*holdPorts=*/true),
        Watcher(observer),
        Trace(line.TraceFile, observer) {
    // Done in the body, when Trace is fully constructed; as the last member it does not exist yet
    // while Core is being initialized.
    if (Trace.Wanted()) {
      Core.SetTrace(&Trace);
    }
  }
  // Trace is declared after Core and is therefore destroyed before it. Closing the session and
  // detaching the trace here keeps Core from using a trace that is gone. The problem is asked for
  // last, because the closing itself may write to the file.
  ~State() {
    Core.Close();  // its closing in the trace, before the trace goes
    Core.SetTrace(nullptr);
    TellTraceProblem();
  }
  // Core may hold the address of this object's Trace, which a copy would not carry over correctly.
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // A trace file that could not be written is said once.
  void TellTraceProblem() {
    if (std::string problem = Trace.TakeProblem(); !problem.empty() && Watcher != nullptr) {
      Watcher->Diagnostic(problem);
    }
  }

  std::vector<std::string> Names;
  LineOptions Line;
  Session Core;
  // Not owned. It must outlive this state, since the destructor may still tell it of the closing
  // or of a trace problem.
  Observer* Watcher;
  SessionTrace Trace;
};

namespace {

// A call on a closed emulator counts as one validation error for the exit status. The message also
// becomes the only diagnostic, so callers that read just that list see the cause.
Failure ClosedFailure(const std::vector<std::string>& ports) {
  Failure failure;
  failure.ExitStatus = ExitStatusFor({ResultSource::Validation, 1});
  failure.Outcome = Outcome::Closed;
  failure.Message = "the emulator on " + Joined(ports) + " was closed: open it again (Emulator::Open)";
  failure.Diagnostics = {failure.Message};
  return failure;
}

// The validation's own lines (notes) are heard as the program shows them.
void TellValidation(const ValidatedSettings& checked, CallListener& listener) {
  for (const TranscriptLine& line : checked.Said.Lines()) {
    listener.Heard(line);
  }
}

}  // namespace

// Goes through the same check and load as the program's --map, then moves the outcome into an
// Image. No transcript is shown; the listener only gathers diagnostics for a possible failure.
Result<Image> LoadImage(const std::string& file, std::optional<std::uint32_t> binaryStart) {
  Options options;
  options.Add("--map");
  options.Add(file);
  if (binaryStart) {
    // The address is written as eight hex digits: 4096 becomes -O:0x00001000.
    options.Add("-O:0x" + FormatHex(*binaryStart, 8));
  }
  CallListener listener(Console::Quiet, {}, nullptr);
  CheckedImage checked;
  RunRecord record;
  const ModeResult result =
      CheckAndLoadImage(options.Scanned(), file, ValidateMapSettings, checked, record, listener);
  if (result.Code != 0) {
    // Errors counted by the validation mean that the settings were refused; otherwise the load
    // itself failed or was stopped.
    if (checked.Checked.ErrorCount != 0) {
      Failure invalid = InvalidFailure(checked.Checked);
      // Only outcome and step are replaced; the message and exit status of the validation stay.
      if (!IsRegularFile(file)) {
        invalid.Outcome = Outcome::NotLoaded;  // no file to load: the file's fault, not a setting's
        invalid.Step = Step::Load;
      }
      return invalid;
    }
    Failure failure;
    failure.ExitStatus = ExitStatusFor(result);
    failure.Step = Step::Load;
    failure.Diagnostics = listener.Diagnostics();
    // A stop is reported as interrupted and returns before the image error is looked up.
    if (result.Source == ResultSource::Signal) {
      failure.Outcome = Outcome::Interrupted;
      failure.Message = "interrupted while loading " + file;
      return failure;
    }
    failure.Outcome = Outcome::NotLoaded;
    const char* text = ImageErrorText(record.Image->Error);
    // An error without a text of its own gets general words, so the message is never just the file
    // name.
    failure.ReportLine = text != nullptr ? text : "cannot be loaded";
    failure.Message = file + ": " + failure.ReportLine;
    return failure;
  }
  auto state = std::make_shared<ImageAccess::State>();
  state->File = file;
  state->Format = record.Image->Format;
  // The buffer and the loaded description are moved out, so checked must not be used for them
  // after this.
  state->Buffer = std::move(checked.Image);
  state->Loaded = std::move(checked.Loaded);
  // Relies on a successful load having recorded the CRC; the later calls reuse this value instead
  // of computing it again.
  state->Crc16 = *record.Image->Crc16;
  for (const DataRun& run : state->Loaded.Runs) {
    state->Runs.push_back({run.First, run.Length});
  }
  return ImageAccess::Made(std::move(state));
}

// Checks the lane choice with the program's own rules and returns the text map as separate lines.
// Nothing is loaded again, and no emulator is needed.
Result<std::vector<std::string>> ImageMap(const Image& image, int lanes, std::optional<int> lane) {
  LongOptions typed;
  // One lane is the same as no lane option. Other counts, 0 and negative ones included, are passed
  // on as text for the check to judge.
  if (lanes != 1) {
    typed.Lanes = std::to_string(lanes);
  }
  if (lane) {
    typed.Lane = std::to_string(*lane);
  }
  ValidatedSettings checked;
  ValidationReport report(checked.Said);
  CheckByteLanes(typed, 1, /*laneRequired=*/false, checked.Lanes, report);
  checked.ErrorCount = report.Finish();
  if (checked.ErrorCount != 0) {
    return InvalidFailure(checked);
  }
  const ImageAccess::State& loaded = ImageAccess::Of(image);
  Transcript said;
  // The empty port list leaves out the port lines, and the stored CRC saves a second pass over the
  // whole image.
  if (!SayImageMap(said, loaded.Buffer, loaded.Loaded, checked.Lanes, {}, loaded.Crc16)) {
    Failure failure;
    failure.ExitStatus = ExitStatusFor({ResultSource::Loader, 1});
    failure.Outcome = Outcome::NotLoaded;
    failure.Step = Step::Load;
    failure.Message = "a byte lane of " + loaded.File + " cannot be held in memory";
    return failure;
  }
  std::vector<std::string> lines;
  for (const TranscriptLine& line : said.Lines()) {
    for (std::string& text : ReportLinesOf(line)) {
      lines.push_back(std::move(text));
    }
  }
  return lines;
}

// The settings are validated before any port is opened, so an invalid one returns without touching
// the line. On success the ports stay open in the state for later calls.
Result<Emulator> Emulator::Open(const std::vector<std::string>& ports, LineOptions line,
                                Observer* observer) {
  Options options = LineOptionsOf(ports, line);
  // Several ports mean one lane per port, so the count is given along with them; a single port
  // needs no lane option.
  if (ports.size() > 1) {
    options.Lanes(static_cast<int>(ports.size()), std::nullopt);
  }
  const ValidatedSettings checked = ValidateDownloadOfLoadedImage(options.Scanned());
  if (checked.ErrorCount != 0) {
    return InvalidFailure(checked);
  }
  auto state = std::make_shared<State>(ports, line, checked, observer);
  // Asked before the ports are opened, so that a trace file that cannot be written is known even
  // when opening fails.
  state->TellTraceProblem();
  RunRecord record;
  if (const ModeResult opened = state->Core.Open(record); opened.Code != 0) {
    // What the lanes said while opening is replayed, so the observer hears it and the failure can
    // list its diagnostics.
    CallListener listener(Console::Quiet, {}, observer);
    for (const LaneRecord& lane : record.Lanes) {
      for (const TranscriptLine& said : lane.Said.Lines()) {
        listener.Heard(said);
      }
    }
    // FailedLane is dereferenced unchecked: a failed opening must leave a failed lane in the
    // record. The local state goes on return, and its destructor closes the session.
    return LaneFailure(record, *FailedLane(record), listener);
  }
  return Emulator(std::move(state));
}

const std::vector<std::string>& Emulator::Ports() const { return state_->Names; }

void Emulator::Stop() const { state_->Core.Stop(); }

// The const covers only this handle; the session behind state_ does change, and later calls find
// it closed.
void Emulator::Close() const { state_->Core.Close(); }

bool Emulator::IsOpen() const { return !state_->Core.Closed(); }

// Each call builds the full options from the kept ports and line settings plus its own, then
// validates them together, so settings that only clash in combination are caught before anything
// is sent. Success or failure is read from the record afterwards.
Result<DownloadResult> Emulator::Download(const Image& image, const DownloadOptions& options) const {
  State& state = *state_;
  if (state.Core.Closed()) {
    return ClosedFailure(state.Names);
  }
  Options typed = LineOptionsOf(state.Names, state.Line);
  typed.Value('E', options.EpromType);
  typed.Value('M', options.SramBank);
  typed.Value('R', options.ResetTime);
  typed.Flag('W', options.Block);
  typed.Flag('V', options.Verify);
  // A port list is one lane per port.
  const std::optional<int> lanes = state.Names.size() > 1 && !options.Lanes && !options.Lane
                                       ? std::optional<int>(static_cast<int>(state.Names.size()))
                                       : options.Lanes;
  typed.Lanes(lanes, options.Lane);
  const ValidatedSettings checked = ValidateDownloadOfLoadedImage(typed.Scanned());
  CallListener listener(options.Show, options.Progress, state.Watcher);
  // Told before the error test, so notes and errors are heard even when the call goes no further.
  TellValidation(checked, listener);
  if (checked.ErrorCount != 0) {
    return InvalidFailure(checked);
  }
  const ImageAccess::State& loaded = ImageAccess::Of(image);
  DownloadSettings settings = DownloadSettingsFrom(checked, loaded.Loaded.LoadAddress);
  // This is the CRC of the whole image; where the image is split over several ports, each lane
  // drops it and takes its own.
  settings.ImageCrc16 = loaded.Crc16;  // taken once, at loading
  RunRecord record;
  record.Mode = "download";
  state.Core.Download(settings, loaded.Buffer, checked.Lanes, record, listener);
  state.TellTraceProblem();
  // Tested before any result is built, so a DownloadResult is returned only when no lane failed.
  if (const LaneRecord* failed = FailedLane(record)) {
    return LaneFailure(record, *failed, listener);
  }
  DownloadResult done;
  done.Lanes = LaneResultsOf(record);
  // The total is the sum over the lanes: two lanes of 32768 confirmed bytes give 65536.
  for (const LaneResult& lane : done.Lanes) {
    done.BytesConfirmed += lane.BytesConfirmed;
  }
  // One CRC can speak for the download only when there is one lane; with several, each has its own
  // in Lanes.
  if (done.Lanes.size() == 1) {
    done.Crc16 = done.Lanes.front().Crc16;
  }
  // Brings progress to its end when the last count told was lower; if it was already told, Tell
  // drops it.
  listener.Tell(done.BytesConfirmed, done.BytesConfirmed);
  done.Report = listener.Report();
  done.Diagnostics = listener.Diagnostics();
  return done;
}

// Follows the same path as Download but without an image or a progress callback: closed test,
// options, validation, run, then the record.
Result<CommandResult> Emulator::Command(const CommandOptions& options) const {
  State& state = *state_;
  if (state.Core.Closed()) {
    return ClosedFailure(state.Names);
  }
  Options typed = LineOptionsOf(state.Names, state.Line);
  typed.Flag('Z', options.ResetPulse);
  typed.Value('X', options.RelayValue);
  typed.Value('I', options.MirrorBank);
  typed.Value('R', options.ResetTime);
  const ValidatedSettings checked = ValidateCommandSettings(typed.Scanned());
  CallListener listener(options.Show, {}, state.Watcher);
  TellValidation(checked, listener);
  if (checked.ErrorCount != 0) {
    return InvalidFailure(checked);
  }
  RunRecord record;
  record.Mode = "command";
  state.Core.Command(CommandSettingsFrom(checked), record, listener);
  state.TellTraceProblem();
  if (const LaneRecord* failed = FailedLane(record)) {
    return LaneFailure(record, *failed, listener);
  }
  CommandResult done;
  // Needs at least one lane in the record. Firmware and Status are taken from the first lane
  // alone, even when the emulator has several ports.
  const SequenceOutcome& outcome = record.Lanes.front().Outcome;
  // Without an identification the Firmware field stays unset, so readers must test it.
  if (outcome.Firmware) {
    done.Firmware = FirmwareInformation{outcome.Firmware->ModelTag, outcome.Firmware->Date,
                                        outcome.Firmware->Time, outcome.Firmware->Version,
                                        PassesModelCheck(*outcome.Firmware)};
  }
  done.Status = outcome.Status;
  done.Lanes = LaneResultsOf(record);
  done.Report = listener.Report();
  done.Diagnostics = listener.Diagnostics();
  return done;
}

// Runs a command with no action set, whose result carries the identification. Errors are passed on
// unchanged.
Result<FirmwareInformation> Emulator::Firmware(Console show) const {
  CommandOptions options;
  options.Show = show;
  const Result<CommandResult> done = Command(options);
  if (!done) {
    return done.Error();
  }
  // Dereferenced without a test: it relies on a command that succeeded having identified the
  // emulator.
  return *done.Value().Firmware;
}

// Makes the stop request with SIGINT as its signal number. Unlike Emulator::Stop it takes no
// session.
void Stop() { RequestStop(SIGINT); }

void ClearStop() { ClearStopRequest(); }

std::string Version() { return std::string(kVersion); }

}  // namespace rompush
