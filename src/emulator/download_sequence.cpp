#include "emulator/download_sequence.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/utf8_columns.h"
#include "emulator/command_texts.h"
#include "emulator/data_encoding.h"
#include "emulator/eprom_types.h"
#include "emulator/failure_text.h"
#include "emulator/firmware_info.h"
#include "emulator/hex_format.h"
#include "emulator/image_transfer.h"
#include "emulator/model_diagnosis.h"
#include "emulator/open_failure.h"
#include "emulator/report_lines.h"
#include "emulator/transfer_progress.h"
#include "link/adapter_latency.h"
#include "link/emulator_link.h"

namespace rompush {
namespace {

// The characters a boxed line holds.
constexpr std::size_t kUploadLineWidth = 71;

// The emulator may take this long to confirm "V" while it checks its data.
constexpr int kVerifyConfirmationTimeoutMs = 3000;

void PrintUploadLine(const DownloadSettings& settings, const SparseImageBuffer& image) {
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
    PrintBoxedLine(line + " over " + port);
    return;
  }
  PrintBoxedLine(line + " over");
  std::string_view rest = port;
  while (!rest.empty()) {
    const std::size_t bytes = PrefixBytesForCharacters(rest, kUploadLineWidth);
    PrintBoxedLine(std::string(rest.substr(0, bytes)));
    rest.remove_prefix(bytes);
  }
}

// What the steps of one run share.
struct DownloadRun {
  DownloadRun(EmulatorLink& link, const DownloadSettings& settings, const SparseImageBuffer& image)
      : Link(link), Settings(settings), Image(image) {}

  EmulatorLink& Link;
  const DownloadSettings& Settings;
  const SparseImageBuffer& Image;
  bool Vrx2 = false;                     // the model check passed: the VRX2 commands may be sent
  std::string ModelTag;                  // as the emulator reported it, for the diagnostics
  std::optional<ProgressLine> Progress;  // from the start of the transfer on
  TransferTally Tally;                   // the CRC for the closing line
};

// An exchange that failed ends the run with its report line; a stop request
// ends it without one.
DownloadOutcome Failed(LinkOutcome result) { return {false, ReportedToConsole(result), {}}; }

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
LinkOutcome QueryLine(EmulatorLink& link, char query, const std::string& label) {
  std::string answer;
  const LinkOutcome r = link.Query(query, answer);
  if (r == COMPORT_OK) {
    PrintBoxedLine(label + ShownSafely(WithoutLastCharacter(answer)));  // the emulator's bytes
  }
  return r;
}

// Opens the port, wakes the emulator and asks who it is: firmware, crystal
// and status.
DownloadOutcome Identify(DownloadRun& run) {
  if (const LinkOutcome r = run.Link.OpenPort(); r != COMPORT_OK) {
    const LinkOutcome reported = ReportedToConsole(r);
    if (r == COMPORT_OPEN_FAILED) {
      PrintOpenFailure(run.Link);  // beside the report line: the device and the reason
    }
    return {false, reported, {}};
  }
  LinkOutcome r = run.Link.SendConfirmedChar(kOpenCommand);
  std::string answer;
  if (r == COMPORT_OK) {
    r = run.Link.Query(kFirmwareQueryDownload, answer);
  }
  if (r != COMPORT_OK) {
    return Failed(r);
  }
  const FirmwareInfo info = SplitFirmwareInfo(answer);
  PrintFirmwareInformation(info);
  run.Vrx2 = PassesModelCheck(info);
  run.ModelTag = info.ModelTag;
  r = QueryLine(run.Link, kCrystalTypeQuery, "Crystal Type VRX: ");
  if (r == COMPORT_OK) {
    r = QueryLine(run.Link, kStatusQuery, "Status - ");
  }
  return r == COMPORT_OK ? DownloadOutcome{} : Failed(r);
}

// The EPROM type; gives up when there is none, or when the image is too big
// for the largest one.
DownloadOutcome ConfigureEpromType(DownloadRun& run) {
  const DownloadSettings& p = run.Settings;
  if (!p.EpromType || !run.Vrx2) {
    PrintBoxedLine("EPROM type missing! Abort application");
    PrintDiagnostic(ExplainDownloadAbort(run.ModelTag, p));
    return DownloadOutcome::Abort("no EPROM type command sent");
  }
  if (const LinkOutcome r =
          run.Link.SendEachCharConfirmed(EpromTypeCommand(static_cast<std::uint32_t>(*p.EpromType)));
      r != COMPORT_OK) {
    return Failed(r);
  }
  if (const EpromTypeRow* type = FindEpromType(*p.EpromType)) {
    const std::string name = type->Name;
    PrintBoxedLine("EPROM Type " + name + " aktiv");
    if (run.Image.Length() > type->Capacity) {
      if (*p.EpromType == 6) {
        PrintBoxedLine("Error, The data is too big for the EPROM " + name + " !");
        return DownloadOutcome::Abort("the image is larger than the " + name + " holds");
      }
      PrintBoxedLine("Warning, The data is too big for the EPROM " + name + " !");
    }
  }
  return {};
}

// The SRAM bank, the EPROM type and the reset time, as far as they were
// asked for and the emulator is a VRX2.
DownloadOutcome Configure(DownloadRun& run) {
  const DownloadSettings& p = run.Settings;
  if (p.SramBank && run.Vrx2) {
    if (const LinkOutcome r =
            run.Link.SendEachCharConfirmed(SramBankCommand(static_cast<std::uint32_t>(*p.SramBank)));
        r != COMPORT_OK) {
      return Failed(r);
    }
    PrintBankLine(*p.SramBank);
  }
  if (const DownloadOutcome typed = ConfigureEpromType(run); !typed.Succeeded()) {
    return typed;
  }
  if (p.ResetTime && run.Vrx2) {
    if (const LinkOutcome r =
            run.Link.SendEachCharConfirmed(ResetTimeCommand(static_cast<std::uint32_t>(*p.ResetTime)));
        r != COMPORT_OK) {
      return Failed(r);
    }
    PrintResetTimeLine(*p.ResetTime);
  }
  return {};
}

// A USB-serial adapter holds every confirmation for its latency timer unless
// it took the back end's request for low latency: when the timer is above
// 1 ms, one diagnostic says what that costs this transfer and how to fix it.
void NoteAdapterLatency(const PortSpec& port, std::int64_t imageBytes, bool blocks) {
  const std::optional<int> timerMs = AdapterLatencyTimerMs(port);
  if (!timerMs) {
    return;
  }
  const auto blockBytes = static_cast<std::int64_t>(kMaxBlockBytes);
  // One confirmation per block, or one per hex digit (two per byte).
  const std::int64_t confirmations =
      blocks ? (imageBytes + blockBytes - 1) / blockBytes : 2 * imageBytes;
  if (const std::string note = AdapterLatencyNote(port, *timerMs, confirmations); !note.empty()) {
    PrintDiagnostic(note);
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
DownloadOutcome Transfer(DownloadRun& run) {
  const bool blocks = run.Settings.BlockTransfer;
  if (const LinkOutcome r = SendCommands(
          run.Link, {StartAddressCommand(run.Settings.LoadAddress),
                     SizeCommand(static_cast<std::uint32_t>(run.Image.Length())),
                     std::string(1, blocks ? kBlockTransferCommand : kCharTransferCommand)});
      r != COMPORT_OK) {
    return Failed(r);
  }
  NoteAdapterLatency(run.Settings.Port, run.Image.Length(), blocks);
  run.Progress.emplace(run.Image.Length(), run.Settings.ShowProgress);
  run.Tally = TransferTally{};
  run.Tally.Line = &*run.Progress;
  const LinkOutcome sent = blocks ? SendImageBlocks(run.Link, run.Image, run.Tally)
                                 : SendImageChars(run.Link, run.Image, run.Tally);
  run.Tally.Line = nullptr;
  run.Progress->Clear();
  PrintBoxedLine(std::to_string(run.Tally.ByteCount) + " Load Bytes ok");
  if (sent != COMPORT_OK) {
    DownloadOutcome failed = Failed(sent);
    failed.Where = DataStep(blocks, run.Tally.ByteCount, run.Image.Length(), run.Settings.LoadAddress);
    return failed;
  }
  if (const LinkOutcome r = run.Link.SendEachCharConfirmed(CrcCommand(run.Tally.Crc));
      r != COMPORT_OK) {
    return Failed(r);
  }
  return {};
}

// On request (VRX2 only): the emulator checks its data, which may take longer
// than an ordinary confirmation.
DownloadOutcome Verify(DownloadRun& run) {
  if (!run.Settings.Verify || !run.Vrx2) {
    return {};
  }
  PrintBoxedLine("Verfiy Data start");
  run.Link.SetConfirmationTimeout(kVerifyConfirmationTimeoutMs);
  run.Progress->ShowStep("verifying " + std::to_string(run.Image.Length()) + " bytes ...");
  const LinkOutcome verified = run.Link.SendConfirmedChar(kVerifyCommand);
  run.Progress->Clear();
  if (verified == COMPORT_INTERRUPTED) {
    return {false, verified, {}};
  }
  if (verified != COMPORT_OK) {
    PrintReportLine(verified);
    PrintBoxedLine("Verfiy Data Error, abort Simulation !");
    return {false, verified,
            verified == COMPORT_NACK ? "the verify command V: the emulator's data differ from the image"
                                     : std::string{}};
  }
  PrintBoxedLine("Verfiy Data ok");
  run.Link.SetConfirmationTimeout(run.Settings.Line.ConfirmationTimeoutMs);
  return {};
}

DownloadOutcome Start(DownloadRun& run) {
  PrintBoxedLine("Start Simulation");
  // The emulation always starts at address 0, whatever -J said.
  if (const LinkOutcome r = run.Link.SendEachCharConfirmed(JumpCommand(0)); r != COMPORT_OK) {
    return Failed(r);
  }
  return {};
}

// Everything between the upload line and closing the port, step by step up
// to the first that does not succeed.
DownloadOutcome DownloadSteps(DownloadRun& run) {
  for (DownloadOutcome (*step)(DownloadRun&) : {Identify, Configure, Transfer, Verify, Start}) {
    if (const DownloadOutcome outcome = step(run); !outcome.Succeeded()) {
      return outcome;
    }
  }
  return {};
}

}  // namespace

DownloadOutcome RunDownloadSequence(EmulatorLink& link, const DownloadSettings& settings,
                                    const SparseImageBuffer& image) {
  PrintUploadLine(settings, image);
  DownloadRun run(link, settings, image);
  DownloadOutcome outcome = DownloadSteps(run);
  outcome.BytesConfirmed = run.Tally.ConfirmedBytes;
  if (!outcome.Succeeded() && outcome.Where.empty()) {
    outcome.Where = FailedStep(link, outcome.Link);
  }
  run.Progress.reset();  // the progress line goes before the closing lines
  link.ClosePort();      // a failure to close never changes the result
  if (outcome.Succeeded()) {
    PrintBoxedLine("CRC16: " + FormatHex(run.Tally.Crc, 4) + " ok");
  }
  PrintStarLine();
  return outcome;
}

DownloadOutcome RunDownloadSequence(const DownloadSettings& settings,
                                    const SparseImageBuffer& image) {
  EmulatorLink link(settings.Port, settings.Line);
  return RunDownloadSequence(link, settings, image);
}

}  // namespace rompush
