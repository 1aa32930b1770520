// librompush: load a memory image and put it into a VRX1/VRX2 EPROM
// emulator, or send the emulator its commands, from a program of your own.
// The rompush command-line program runs on the same core: the same checks
// of every setting with the same words, the same sequences on the line, the
// same rule for which lane failed and the same exit status.
//
// Every call answers with a value: a Result holds what the call gave, or a
// Failure saying how it ended (with the exit status the program would have
// given, its report line, the step and the failed lane). Nothing is printed
// unless a call is asked for the console (Console::Show): then the
// program's own report goes to stdout and its diagnostics and progress to
// stderr. An Observer hears the same as it happens.
//
//   rompush::Result<rompush::Image> image = rompush::LoadImage("fw.hex");
//   rompush::Result<rompush::Emulator> emulator = rompush::Emulator::Open({"rfc2217://lab-pi:3001"});
//   rompush::DownloadOptions options;
//   options.EpromType = 6;
//   options.Block = true;
//   rompush::Result<rompush::DownloadResult> done = emulator.Value().Download(image.Value(), options);
//   if (!done) std::cerr << done.Error().Message << "\n";
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace rompush {

// How a call, or one lane of it, ended. The names (OutcomeName) are those of
// the program's JSON report (--report-json) and of the Python module.
enum class Outcome {
  Complete,     // "complete": the emulation started, or the commands were confirmed
  Failed,       // "failed": an exchange failed (NACK, timeout, a port or a server gone)
  Aborted,      // "aborted": the download gave up on its own (no EPROM type, not a VRX2, too big)
  Interrupted,  // "interrupted": stopped (Stop, Emulator::Stop, a signal)
  Held,         // "held": its data were confirmed, but another lane failed; nothing started
  NotStarted,   // "not started": the lane never ran (its image could not be held)
  Invalid,      // "invalid": a setting or a port the program would refuse; nothing was sent
  NotLoaded,    // "not loaded": the image file could not be opened, read or held
  Closed,       // "closed": the Emulator was closed before the call
};
std::string_view OutcomeName(Outcome outcome);

// The step a call was in when it ended (StepName: the JSON report's names).
enum class Step {
  None,        // ""
  Validate,    // "validate": the settings were checked
  Load,        // "load": the image file
  Open,        // "open": the port
  Identify,    // "identify": wake-up, firmware, crystal and status
  Configure,   // "configure": SRAM bank, EPROM type, reset time; the commands
  Transfer,    // "transfer": address, size, the data, the CRC
  Verify,      // "verify"
  Start,       // "start": the emulation
  ResetPulse,  // "reset pulse"
};
std::string_view StepName(Step step);

// How one lane (one port) of a download ended; a single port is lane 0.
struct LaneResult {
  int Lane = 0;
  std::string Port;
  rompush::Outcome Outcome = Outcome::Complete;
  rompush::Step Step = Step::None;  // where it ended (None: not started)
  int ExitStatus = 0;               // what the program's status would be for this lane alone
  std::string ReportLine;
  std::string Where;  // where it did not complete: "data block 5 of 64 at 0x00000200"
  std::int64_t BytesTotal = 0;
  std::int64_t BytesConfirmed = 0;
  std::optional<std::uint16_t> Crc16;  // the CRC sent: of this lane's bytes
  double Seconds = 0;
  std::vector<std::string> Diagnostics;  // this lane's
};

// How a call ended when it did not give its value.
struct Failure {
  int ExitStatus = 0;  // what the program would exit with (on Windows, its exit code)
  rompush::Outcome Outcome = Outcome::Failed;
  rompush::Step Step = Step::None;
  std::optional<int> Lane;  // the failed lane: the first that failed, never a held one
  std::string Port;         // that lane's port
  std::string ReportLine;   // the report's concluding line: "Error COMPORT: [0x60200211] - Receive NACK."
  std::string Where;        // "data block 5 of 64 at 0x00000200", where it is known
  std::string Message;      // for people: the cause, where it is known
  std::vector<std::string> Diagnostics;  // every diagnostic, in order
  std::vector<LaneResult> Lanes;  // how each lane ended, when the call reached the lanes
};

// A value, or the Failure of the call that was to give it.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}                 // NOLINT: a value converts
  Result(Failure failure) : state_(std::move(failure)) {}       // NOLINT: so does a failure
  explicit operator bool() const { return state_.index() == 0; }
  const T& Value() const { return std::get<0>(state_); }
  T& Value() { return std::get<0>(state_); }
  const Failure& Error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

// Target addresses First .. First + Length - 1 hold bytes of the file; the
// image between runs is filled with 0xFF.
struct ImageRun {
  std::uint32_t First = 0;
  std::uint32_t Length = 0;
};

// A loaded image: byte k is the target's byte at LoadAddress() + k.
class Image {
 public:
  const std::string& File() const;
  const std::string& Format() const;  // "Intel HEX", "Motorola S-record", "ELF", "binary"
  std::uint32_t LoadAddress() const;
  std::int64_t Size() const;  // from the first to the last address, gaps included
  std::uint16_t Crc16() const;  // of those bytes, as the emulator checks it
  const std::vector<ImageRun>& Runs() const;
  // count bytes from offset k on (gaps read as 0xFF); fewer at the end.
  std::vector<std::uint8_t> Bytes(std::int64_t k, std::int64_t count) const;

 private:
  friend class ImageAccess;
  struct State;
  explicit Image(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

// Any format, chosen as the program chooses it (by extension, then by
// content); a raw binary file needs the address of its first byte
// (0 .. 0x7FFFFFFF).
Result<Image> LoadImage(const std::string& file, std::optional<std::uint32_t> binaryStart = {});

// The image map of --map: where the image puts its data, the smallest EPROM
// type, the CRC-16, and each byte lane when lanes > 1 (lanes: 1, 2 or 4;
// lane: only that one, 0 .. lanes-1).
Result<std::vector<std::string>> ImageMap(const Image& image, int lanes = 1,
                                          std::optional<int> lane = {});

struct LineOptions {
  enum class StopBits { One, OneAndHalf, Two };
  // One of 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400,
  // 57600, 115200, 128000, 230400, 256000, 460800, 921600 (as -B takes them).
  int BitRate = 115200;
  StopBits Stop = StopBits::Two;
  int ConfirmationTimeoutMs = 1500;  // 0 .. 2147483647; 0: no limit
  // rfc2217+tls:// and tls://: the server's certificate is checked against
  // TlsCa (a PEM file), or the system's trust store when it is empty; a client
  // certificate and its key (PEM) for a server that asks for one.
  std::string TlsCa;
  std::string TlsCert;
  std::string TlsKey;
  // The trace of the line, written to this file as the program's --trace
  // FILE writes it, from the opening of the ports to their closing (empty:
  // none). A file that cannot be written is said as a diagnostic and never
  // fails a call; the Observer's Trace hears the same lines either way.
  std::string TraceFile;
};

// Whether a call shows the program's report and diagnostics on the console.
enum class Console { Quiet, Show };

// Bytes confirmed so far of the total (all lanes together), from the thread
// that called; never after the call returned.
using ProgressCallback = std::function<void(std::int64_t done, std::int64_t total)>;

// Hears what the calls of an Emulator say while they run, from the thread
// that called: the report's lines as the program prints them on stdout
// (without the line end), its diagnostics as on stderr (without
// "rompush: "; a lane's named "lane K (PORT): " as the program names them),
// and the progress of a transfer. The console is one such listener.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void ReportLine(const std::string& line) { (void)line; }
  virtual void Diagnostic(const std::string& line) { (void)line; }
  virtual void Progress(std::int64_t done, std::int64_t total) {
    (void)done;
    (void)total;
  }
  // One line of the trace of the line (what --trace FILE writes), as the
  // exchange it tells of is made.
  virtual void Trace(const std::string& line) { (void)line; }
};

struct DownloadOptions {
  std::optional<int> EpromType;  // 1 (2716) .. 6 (27512); without it the download is aborted
  bool Block = false;            // data blocks ("W") instead of characters
  bool Verify = false;
  std::optional<int> SramBank;   // 1 or 2
  std::optional<int> ResetTime;  // ms, 10 .. 500
  // As --lanes=N and --lane=K: one port and several lanes (1, 2 or 4) loads
  // only lane Lane (0 .. Lanes-1) of the image, which must be named; several
  // ports take lane K to port K (Lanes: their count, no Lane).
  std::optional<int> Lanes;
  std::optional<int> Lane;
  ProgressCallback Progress;
  Console Show = Console::Quiet;
};


struct DownloadResult {
  std::int64_t BytesConfirmed = 0;  // all lanes
  // The CRC sent over one port (of the lane, for one lane of several); a
  // port list: each lane's is in Lanes. The whole image's is Image::Crc16.
  std::optional<std::uint16_t> Crc16;
  std::vector<LaneResult> Lanes;
  std::vector<std::string> Report;       // the report's lines as the program prints them
  std::vector<std::string> Diagnostics;  // every diagnostic, warnings included, in order
};

struct FirmwareInformation {
  std::string Model, Date, Time, Version;  // as the emulator answered
  bool IsVrx2 = false;                     // takes the VRX2 commands
};

struct CommandOptions {
  bool ResetPulse = false;          // a pulse on DTR, nothing else
  std::optional<int> RelayValue;    // 0 .. 31: the relay test
  std::optional<int> MirrorBank;    // 1 or 2: switch the SRAM bank while emulating
  std::optional<int> ResetTime;     // ms, 10 .. 500
  Console Show = Console::Quiet;
};

struct CommandResult {
  std::optional<FirmwareInformation> Firmware;  // not with a reset pulse
  std::string Status;                           // the status answer
  std::vector<std::string> Report;
  std::vector<std::string> Diagnostics;
  std::vector<LaneResult> Lanes;  // the one port's, as a download's lane
};

// An emulator on one port, or one per byte lane: a session. Open opens the
// ports and holds them until Close (or until the last copy of the Emulator
// goes): DTR and RTS stay as opening set them, other programs find the port
// busy, and a network port connects, negotiates and shakes hands once. Each
// call is its own sequence on the line, as one run of the program is; calls
// on one Emulator run one at a time. A port that failed on the system's side
// (unplugged, the server gone) is opened again by the next call.
class Emulator {
 public:
  // A port as -C takes it: COM1, TTYUSB0, /dev/ttyUSB0, PTS3, rfc2217://host:port,
  // tcp://host:port, rfc2217+tls://host:port, tls://host:port; several: one
  // per byte lane, none twice. observer (may be null) hears every call of
  // the session; it must outlive the Emulator.
  static Result<Emulator> Open(const std::vector<std::string>& ports, LineOptions line = {},
                               Observer* observer = nullptr);

  const std::vector<std::string>& Ports() const;
  Result<DownloadResult> Download(const Image& image, const DownloadOptions& options) const;
  Result<CommandResult> Command(const CommandOptions& options) const;
  Result<FirmwareInformation> Firmware(Console show = Console::Quiet) const;

  // Stops this session's call that runs, from any thread: its waits end at
  // once and it fails as interrupted; the next call runs again. Other
  // sessions go on. Without a call running: nothing.
  void Stop() const;
  // Closes the ports (a call that runs is stopped first); calls after it
  // fail as closed.
  void Close() const;
  bool IsOpen() const;

 private:
  struct State;
  explicit Emulator(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Stops every call of every session in the process (as Ctrl-C stops the
// program), from another thread or a signal handler; it fails as
// "interrupted". The request holds until ClearStop (every call begun after
// it fails too).
void Stop();
void ClearStop();

// The library's version, as rompush --version prints it.
std::string Version();

}  // namespace rompush
