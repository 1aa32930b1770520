#include "emulator/download_sequence.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "console/utf8_columns.h"
#include "emulator/command_texts.h"
#include "emulator/data_encoding.h"
#include "emulator/eprom_types.h"
#include "emulator/failure_text.h"
#include "emulator/firmware_info.h"
#include "emulator/hex_format.h"
#include "emulator/image_crc.h"
#include "emulator/image_transfer.h"
#include "emulator/model_diagnosis.h"
#include "emulator/open_failure.h"
#include "emulator/other_readers.h"
#include "emulator/report_lines.h"
#include "emulator/transfer_progress.h"
#include "link/adapter_latency.h"
#include "link/emulator_link.h"
#include "base/stop_request.h"
#include "link/link_error_text.h"

namespace rompush {
namespace {

// The characters a boxed line holds.
constexpr std::size_t kUploadLineWidth = 71;

// The emulator may take this long to confirm "V" while it checks its data.
constexpr int kVerifyConfirmationTimeoutMs = 3000;

void SayUploadLine(Transcript& said, const DownloadSettings& settings,
                   const SparseImageBuffer& image) {
  // In 64 bits: the end address neither wraps at 2^32 nor, for an empty image
  // at address 0, becomes anything but -1 (sixteen F digits).
  const std::int64_t end = static_cast<std::int64_t>(settings.LoadAddress) + image.Length() - 1;
  std::string line = "Upload address range 0x";
  AppendHex(line, settings.LoadAddress, 8);
  line += " to 0x";
  AppendHex(line, static_cast<std::uint64_t>(end), 8);
  // A port name too long for the line (a device path) goes on lines of its
  // own, whole, instead of being cut at the box.
  const std::string port = ShownSafely(settings.Port.Text) + " ...";
  if (CountCharacters(line) + 6 + CountCharacters(port) <= kUploadLineWidth) {
    said.Boxed(line + " over " + port);
    return;
  }
  said.Boxed(line + " over");
  std::string_view rest = port;
  while (!rest.empty()) {
    const std::size_t bytes = PrefixBytesForCharacters(rest, kUploadLineWidth);
    said.Boxed(std::string(rest.substr(0, bytes)));
    rest.remove_prefix(bytes);
  }
}

// What the steps of one run share.
struct DownloadRun {
  DownloadRun(EmulatorLink& link, const DownloadSettings& settings, const SparseImageBuffer& image,
              Transcript& said)
      : Link(link), Settings(settings), Image(image), Said(said) {}

  EmulatorLink& Link;
  const DownloadSettings& Settings;
  const SparseImageBuffer& Image;
  Transcript& Said;
  SequenceOutcome Outcome;               // how it ends, filled in as it goes
  std::uint16_t Crc = 0;                 // the image's CRC-16, sent with "&"
  bool Vrx2 = false;                     // the model check passed: the VRX2 commands may be sent
  std::string ModelTag;                  // as the emulator reported it, for the diagnostics
  std::optional<ProgressLine> Progress;  // from the start of the transfer on
  TransferTally Tally;                   // bytes sent and confirmed
  bool AtGate = false;                   // reached the lanes' start gate

  // An exchange's outcome in step: true to go on. A failure says its report
  // line and ends the run; a stop request ends it without one.
  bool Went(LinkOutcome result, SequenceStep step) {
    if (Reported(Said, result, step, Outcome).IsOk()) {
      return true;
    }
    SayOtherReaders(Said, Link, result);  // who else reads the port, when an answer went wrong
    return false;
  }
  // The sequence gives up on its own, why for people.
  bool Abort(SequenceStep step, std::string line, std::string why) {
    Outcome.End = SequenceEnd::Aborted;
    Outcome.Step = step;
    Outcome.ReportLine = line;
    Outcome.Where = std::move(why);
    Said.Boxed(std::move(line));
    return false;
  }
};

// Sends each command with its confirmations, in order, up to the first failure.
LinkOutcome SendCommands(EmulatorLink& link, std::initializer_list<std::string> commands) {
  for (const std::string& command : commands) {
    if (const LinkOutcome r = link.SendEachCharConfirmed(command); r != COMPORT_OK) {
      return r;
    }
  }
  return COMPORT_OK;
}

// A query whose answer is shown after label, without its CR.
LinkOutcome QueryLine(DownloadRun& run, char query, const std::string& label) {
  std::string answer;
  const LinkOutcome r = run.Link.Query(query, answer);
  if (r == COMPORT_OK) {
    run.Said.Boxed(label + ShownSafely(WithoutLastCharacter(answer)));  // the emulator's bytes
  }
  return r;
}

// Opens the port, wakes the emulator and asks who it is: firmware, crystal
// and status.
bool Identify(DownloadRun& run) {
  if (const LinkOutcome r = run.Link.OpenPort(); !run.Went(r, SequenceStep::Open)) {
    if (r == COMPORT_OPEN_FAILED) {
      SayOpenFailure(run.Said, run.Link);  // beside the report line: the device and the reason
    }
    return false;
  }
  LinkOutcome r = run.Link.SendConfirmedChar(kOpenCommand);
  std::string answer;
  if (r == COMPORT_OK) {
    r = run.Link.Query(kFirmwareQueryDownload, answer);
  }
  if (!run.Went(r, SequenceStep::Identify)) {
    return false;
  }
  const FirmwareInfo info = SplitFirmwareInfo(answer);
  run.Outcome.Firmware = info;
  SayFirmwareInformation(run.Said, info);
  run.Vrx2 = PassesModelCheck(info);
  run.ModelTag = info.ModelTag;
  r = QueryLine(run, kCrystalTypeQuery, "Crystal Type VRX: ");
  if (r == COMPORT_OK) {
    r = QueryLine(run, kStatusQuery, "Status - ");
  }
  return run.Went(r, SequenceStep::Identify);
}

// The EPROM type; gives up when there is none, or when the image is too big
// for the largest one.
bool ConfigureEpromType(DownloadRun& run) {
  const DownloadSettings& p = run.Settings;
  if (!p.EpromType || !run.Vrx2) {
    run.Abort(SequenceStep::Configure, "EPROM type missing! Abort application",
              "no EPROM type command sent");
    run.Said.Diagnostic(ExplainDownloadAbort(run.ModelTag, p));
    return false;
  }
  if (!run.Went(run.Link.SendEachCharConfirmed(
                    EpromTypeCommand(static_cast<std::uint32_t>(*p.EpromType))),
                SequenceStep::Configure)) {
    return false;
  }
  if (const EpromTypeRow* type = FindEpromType(*p.EpromType)) {
    const std::string name = type->Name;
    run.Said.Boxed("EPROM Type " + name + " aktiv");
    if (run.Image.Length() > type->Capacity) {
      if (*p.EpromType == 6) {
        return run.Abort(SequenceStep::Configure,
                         "Error, The data is too big for the EPROM " + name + " !",
                         "the image is larger than the " + name + " holds");
      }
      run.Said.Boxed("Warning, The data is too big for the EPROM " + name + " !");
      // The box alone passes unseen in a build log: a machine reads this.
      run.Said.Diagnostic("warning: the image is " + std::to_string(run.Image.Length()) +
                          " bytes, more than the " + name + " holds (" +
                          std::to_string(type->Capacity) + " bytes): check the EPROM type (-E)");
    }
  }
  return true;
}

// The SRAM bank, the EPROM type and the reset time, as far as they were
// asked for and the emulator is a VRX2.
bool Configure(DownloadRun& run) {
  const DownloadSettings& p = run.Settings;
  if (p.SramBank && run.Vrx2) {
    if (!run.Went(run.Link.SendEachCharConfirmed(
                      SramBankCommand(static_cast<std::uint32_t>(*p.SramBank))),
                  SequenceStep::Configure)) {
      return false;
    }
    SayBankLine(run.Said, *p.SramBank);
  }
  if (!ConfigureEpromType(run)) {
    return false;
  }
  if (p.ResetTime && run.Vrx2) {
    if (!run.Went(run.Link.SendEachCharConfirmed(
                      ResetTimeCommand(static_cast<std::uint32_t>(*p.ResetTime))),
                  SequenceStep::Configure)) {
      return false;
    }
    SayResetTimeLine(run.Said, *p.ResetTime);
  }
  return true;
}

// A USB-serial adapter holds every confirmation for its latency timer unless
// it took the back end's request for low latency: when the timer is above
// 1 ms, one diagnostic says what that costs this transfer and how to fix it.
void NoteAdapterLatency(DownloadRun& run, bool blocks) {
  const std::optional<int> timerMs = run.Link.AdapterLatencyTimerMs();
  if (!timerMs) {
    return;
  }
  const std::int64_t imageBytes = run.Image.Length();
  const auto blockBytes = static_cast<std::int64_t>(kMaxBlockBytes);
  // One confirmation per block, or one per hex digit (two per byte).
  const std::int64_t confirmations =
      blocks ? (imageBytes + blockBytes - 1) / blockBytes : 2 * imageBytes;
  if (const std::string note = AdapterLatencyNote(run.Link.Port(), *timerMs, confirmations);
      !note.empty()) {
    run.Said.Diagnostic(note);
  }
}

// The block or byte whose confirmation failed, count the bytes handed to
// the link up to and including it.
std::string DataStep(bool blocks, std::int32_t count, std::int32_t size, std::uint32_t loadAddress) {
  const std::int32_t perBlock = blocks ? static_cast<std::int32_t>(kMaxBlockBytes) : 1;
  const std::int32_t index = (count + perBlock - 1) / perBlock;  // from 1
  const std::uint32_t first = loadAddress + static_cast<std::uint32_t>((index - 1) * perBlock);
  return std::string(blocks ? "data block " : "data byte ") + std::to_string(index) + " of " +
         std::to_string((size + perBlock - 1) / perBlock) + " at 0x" + FormatHex(first, 8);
}

// Address, size and mode of the transfer, the data, and its CRC-16.
bool Transfer(DownloadRun& run) {
  const bool blocks = run.Settings.BlockTransfer;
  if (!run.Went(SendCommands(run.Link,
                             {StartAddressCommand(run.Settings.LoadAddress),
                              SizeCommand(static_cast<std::uint32_t>(run.Image.Length())),
                              std::string(1, blocks ? kBlockTransferCommand : kCharTransferCommand)}),
                SequenceStep::Transfer)) {
    return false;
  }
  NoteAdapterLatency(run, blocks);
  run.Progress.emplace(run.Image.Length(), run.Settings.ShowProgress, run.Said.Listener());
  run.Tally = TransferTally{};
  run.Tally.Line = &*run.Progress;
  const std::uint32_t address = run.Settings.LoadAddress;
  const LinkOutcome sent = blocks ? SendImageBlocks(run.Link, run.Image, run.Tally, address)
                                 : SendImageChars(run.Link, run.Image, run.Tally, address);
  run.Tally.Line = nullptr;
  run.Outcome.BytesConfirmed = run.Tally.ConfirmedBytes;
  run.Progress->Clear();
  run.Said.Boxed(std::to_string(run.Tally.ByteCount) + " Load Bytes ok");
  if (!run.Went(sent, SequenceStep::Transfer)) {
    run.Outcome.Where =
        DataStep(blocks, run.Tally.ByteCount, run.Image.Length(), run.Settings.LoadAddress);
    return false;
  }
  if (!run.Went(run.Link.SendEachCharConfirmed(CrcCommand(run.Crc)), SequenceStep::Transfer)) {
    return false;
  }
  run.Outcome.Crc16 = run.Crc;
  return true;
}

// On request (VRX2 only): the emulator checks its data, which may take longer
// than an ordinary confirmation.
bool Verify(DownloadRun& run) {
  if (!run.Settings.Verify || !run.Vrx2) {
    return true;
  }
  run.Said.Boxed("Verfiy Data start");
  run.Link.SetConfirmationTimeout(kVerifyConfirmationTimeoutMs);
  run.Progress->ShowStep("verifying " + std::to_string(run.Image.Length()) + " bytes ...");
  const LinkOutcome verified = run.Link.SendConfirmedChar(kVerifyCommand);
  run.Progress->Clear();
  if (!run.Went(verified, SequenceStep::Verify)) {
    if (verified != COMPORT_INTERRUPTED) {
      run.Outcome.ReportLine = "Verfiy Data Error, abort Simulation !";
      run.Said.Boxed(run.Outcome.ReportLine);
      if (verified == COMPORT_NACK) {
        run.Outcome.Where = "the verify command V: the emulator's data differ from the image";
      }
    }
    return false;
  }
  run.Said.Boxed("Verfiy Data ok");
  run.Link.SetConfirmationTimeout(run.Settings.Line.ConfirmationTimeoutMs);
  return true;
}

bool Start(DownloadRun& run) {
  if (StartGate* gate = run.Settings.Gate) {
    run.AtGate = true;
    if (!gate->ReadyToStart()) {
      run.Outcome.Step = SequenceStep::Start;
      run.Outcome.End = StopRequested() != 0 ? SequenceEnd::Interrupted : SequenceEnd::Held;
      run.Outcome.Link = StopRequested() != 0 ? COMPORT_INTERRUPTED : COMPORT_OK;
      run.Outcome.Where = "the emulation was not started: another lane did not get its data";
      return false;
    }
  }
  run.Said.Boxed("Start Simulation");
  // The emulation always starts at address 0, whatever -J said.
  return run.Went(run.Link.SendEachCharConfirmed(JumpCommand(0)), SequenceStep::Start);
}

// Everything between the upload line and closing the port, step by step up
// to the first that does not succeed.
void DownloadSteps(DownloadRun& run) {
  for (bool (*step)(DownloadRun&) : {Identify, Configure, Transfer, Verify, Start}) {
    if (!step(run)) {
      return;
    }
  }
}

}  // namespace

SequenceOutcome RunDownloadSequence(EmulatorLink& link, const DownloadSettings& settings,
                                    const SparseImageBuffer& image, Transcript& said) {
  SayUploadLine(said, settings, image);
  DownloadRun run(link, settings, image, said);
  run.Outcome.BytesTotal = image.Length();
  link.SetTranscript(&said);
  link.SetTrace(settings.Trace);  // this sequence's trace, on the caller's link too
  if (const std::optional<std::uint16_t> crc =
          settings.ImageCrc16 ? settings.ImageCrc16 : ImageCrc16(image)) {
    run.Crc = *crc;
    DownloadSteps(run);
  } else {
    run.Outcome.End = SequenceEnd::Interrupted;
    run.Outcome.Link = COMPORT_INTERRUPTED;
  }
  if (settings.Gate != nullptr && !run.AtGate) {
    settings.Gate->CannotStart();  // the other lanes must not start without this one
  }
  SequenceOutcome outcome = std::move(run.Outcome);
  if (!outcome.Succeeded() && outcome.Where.empty() && outcome.Step != SequenceStep::None) {
    outcome.Where = FailedStep(link, outcome.Link);
  }
  run.Progress.reset();  // the progress line goes before the closing lines
  link.ClosePort();      // a failure to close never changes the result
  link.SetTranscript(nullptr);
  link.SetTrace(nullptr);
  if (outcome.Succeeded()) {
    outcome.ReportLine = "CRC16: " + FormatHex(run.Crc, 4) + " ok";
    said.Boxed(outcome.ReportLine);
  }
  said.Star();
  return outcome;
}

SequenceOutcome RunDownloadSequence(const DownloadSettings& settings,
                                    const SparseImageBuffer& image, Transcript& said) {
  EmulatorLink link(settings.Port, settings.Line);
  return RunDownloadSequence(link, settings, image, said);
}

}  // namespace rompush
