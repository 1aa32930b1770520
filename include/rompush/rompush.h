// librompush: load a memory image and put it into a VRX1/VRX2 EPROM
// emulator, or send the emulator its commands, from a program of your own.
// The rompush command-line program is built on these calls.
//
// Every call answers with a value: a Result holds what the call gave, or a
// Failure saying how it ended (with the exit status the program would have
// given, its report line and the step). Nothing is printed unless a call is
// asked for the console (Console::Show): then the program's own report goes
// to stdout and its diagnostics and progress to stderr.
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
#include <utility>
#include <variant>
#include <vector>

namespace rompush {

// How a call ended when it did not give its value.
struct Failure {
  int ExitStatus = 0;       // what the program would exit with (on Windows, its exit code)
  std::string Outcome;      // "failed", "aborted", "interrupted", "not started", "invalid", "not loaded"
  std::string Step;         // "load", "open", "identify", "configure", "transfer", "verify", "start", "reset pulse", ...
  std::string ReportLine;   // the report's concluding line: "Error COMPORT: [0x60200211] - Receive NACK."
  std::string Message;      // for people: the cause, where it is known
  std::vector<std::string> Diagnostics;  // every diagnostic, in order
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

  // The library's own: what LoadImage made.
  struct State;
  explicit Image(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  const State& Loaded() const { return *state_; }

 private:
  std::shared_ptr<const State> state_;
};

// Any format, chosen as the program chooses it (by extension, then by
// content); a raw binary file needs the address of its first byte.
Result<Image> LoadImage(const std::string& file, std::optional<std::uint32_t> binaryStart = {});

// The image map of --map: where the image puts its data, the smallest EPROM
// type, the CRC-16, and each byte lane when lanes > 1 (lane: only that one).
std::vector<std::string> ImageMap(const Image& image, int lanes = 1, std::optional<int> lane = {});

struct LineOptions {
  enum class StopBits { One, OneAndHalf, Two };
  int BitRate = 115200;
  StopBits Stop = StopBits::Two;
  int ConfirmationTimeoutMs = 1500;  // 0: no limit
  // rfc2217+tls:// and tls://: the server's certificate is checked against
  // TlsCa (a PEM file), or the system's trust store when it is empty; a client
  // certificate and its key (PEM) for a server that asks for one.
  std::string TlsCa;
  std::string TlsCert;
  std::string TlsKey;
};

// Whether a call shows the program's report and diagnostics on the console.
enum class Console { Quiet, Show };

// Bytes confirmed so far of the total (all lanes together), from the thread
// that called; never after the call returned.
using ProgressCallback = std::function<void(std::int64_t done, std::int64_t total)>;

struct DownloadOptions {
  std::optional<int> EpromType;  // 1 (2716) .. 6 (27512); without it the download is aborted
  bool Block = false;            // data blocks ("W") instead of characters
  bool Verify = false;
  std::optional<int> SramBank;   // 1 or 2
  std::optional<int> ResetTime;  // ms, 10 .. 500
  // One port and several lanes: only lane Lane (0 .. Lanes-1) of the image.
  int Lanes = 1;
  std::optional<int> Lane;
  ProgressCallback Progress;
  Console Show = Console::Quiet;
};

struct LaneResult {
  int Lane = 0;
  std::string Port;
  std::string Outcome;  // "complete", "failed", "aborted", "interrupted", "not started"
  int ExitStatus = 0;
  std::string ReportLine;
  std::int64_t BytesTotal = 0;
  std::int64_t BytesConfirmed = 0;
  std::optional<std::uint16_t> Crc16;  // the CRC sent
  double Seconds = 0;
};

struct DownloadResult {
  std::int64_t BytesConfirmed = 0;  // all lanes
  std::uint16_t Crc16 = 0;          // the whole image's
  std::vector<LaneResult> Lanes;
  std::vector<std::string> Report;  // the report's lines as the program prints them
};

struct FirmwareInformation {
  std::string Model, Date, Time, Version;  // as the emulator answered
  bool IsVrx2 = false;                     // takes the VRX2 commands
};

struct CommandOptions {
  bool ResetPulse = false;          // a pulse on DTR, nothing else
  std::optional<int> RelayValue;    // 0 .. 255: the relay test
  std::optional<int> MirrorBank;    // 1 or 2: switch the SRAM bank while emulating
  std::optional<int> ResetTime;     // ms
  Console Show = Console::Quiet;
};

struct CommandResult {
  std::optional<FirmwareInformation> Firmware;  // not with a reset pulse
  std::string Status;                           // the status answer
  std::vector<std::string> Report;
};

// An emulator on one port, or one per byte lane. Each call opens the port,
// makes its exchanges and closes it again, as one run of the program does.
class Emulator {
 public:
  // A port as -C takes it: COM1, TTYUSB0, /dev/ttyUSB0, PTS3, rfc2217://host:port,
  // tcp://host:port; several: one per byte lane. The ports are checked, not opened.
  static Result<Emulator> Open(const std::vector<std::string>& ports, LineOptions line = {});

  const std::vector<std::string>& Ports() const { return ports_; }
  Result<DownloadResult> Download(const Image& image, const DownloadOptions& options) const;
  Result<CommandResult> Command(const CommandOptions& options) const;
  Result<FirmwareInformation> Firmware(Console show = Console::Quiet) const;

 private:
  Emulator(std::vector<std::string> ports, LineOptions line) : ports_(std::move(ports)), line_(line) {}
  std::vector<std::string> ports_;
  LineOptions line_;
};

// Stops the call that runs (from another thread or a signal handler): its
// waits end at once, the port is released, and it fails as "interrupted".
// The request holds until ClearStop (every call begun after it fails too).
void Stop();
void ClearStop();

// The library's version, as rompush --version prints it.
std::string Version();

}  // namespace rompush
