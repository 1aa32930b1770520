#include "emulator/download_sequence.h"

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/utf8_columns.h"
#include "emulator/command_texts.h"
#include "emulator/eprom_types.h"
#include "emulator/firmware_info.h"
#include "emulator/hex_format.h"
#include "emulator/image_transfer.h"
#include "emulator/link_settings.h"
#include "emulator/open_failure.h"
#include "emulator/report_lines.h"
#include "emulator/transfer_progress.h"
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
  const std::string port = settings.Line.PortName + " ...";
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

// Everything between the upload line and closing the port. Returns the result
// of the run; progress holds the image CRC for the closing line.
DownloadOutcome DownloadSteps(EmulatorLink& link, const DownloadSettings& p,
                               const SparseImageBuffer& image, TransferTally& progress) {
  LinkSettings settings = MakeLinkSettings(p.Line);
  link.SetLinkSettings(settings);
  if (const LinkResult r = link.OpenPort(); r != COMPORT_OK) {
    const LinkResult reported = ReportedToConsole(r);
    if (r == COMPORT_OPEN_FAILED) {
      PrintOpenFailure(link);  // beside the report line: the device and the reason
    }
    return {false, reported};
  }
  if (const LinkResult r = link.SendConfirmedChar(kOpenCommand); r != COMPORT_OK) {
    return {false, ReportedToConsole(r)};
  }

  std::string answer;
  if (const LinkResult r = link.Query(std::string(1, kFirmwareQueryDownload), answer);
      r != COMPORT_OK) {
    return {false, ReportedToConsole(r)};
  }
  const FirmwareInfo info = SplitFirmwareInfo(answer);
  PrintFirmwareInformation(info);
  const bool vrx2 = PassesModelCheck(info);

  if (const LinkResult r = link.Query(std::string(1, kCrystalTypeQuery), answer); r != COMPORT_OK) {
    return {false, ReportedToConsole(r)};
  }
  PrintBoxedLine("Crystal Type VRX: " + WithoutLastCharacter(answer));
  if (const LinkResult r = link.Query(std::string(1, kStatusQuery), answer); r != COMPORT_OK) {
    return {false, ReportedToConsole(r)};
  }
  PrintBoxedLine("Status - " + WithoutLastCharacter(answer));

  if (p.SramBank && vrx2) {
    if (const LinkResult r =
            link.SendConfirmedChars(SramBankCommand(static_cast<std::uint32_t>(*p.SramBank)));
        r != COMPORT_OK) {
      return {false, ReportedToConsole(r)};
    }
    PrintBankLine(*p.SramBank);
  }

  if (!p.EpromType || !vrx2) {
    PrintBoxedLine("EPROM type missing! Abort application");
    return DownloadOutcome::Abort();
  }
  if (const LinkResult r =
          link.SendConfirmedChars(EpromTypeCommand(static_cast<std::uint32_t>(*p.EpromType)));
      r != COMPORT_OK) {
    return {false, ReportedToConsole(r)};
  }
  if (const EpromTypeRow* type = FindEpromType(*p.EpromType)) {
    const std::string name = type->Name;
    PrintBoxedLine("EPROM Type " + name + " aktiv");
    if (image.Length() > type->Capacity) {
      if (*p.EpromType == 6) {
        PrintBoxedLine("Error, The data is too big for the EPROM " + name + " !");
        return DownloadOutcome::Abort();
      }
      PrintBoxedLine("Warning, The data is too big for the EPROM " + name + " !");
    }
  }

  if (p.ResetTime && vrx2) {
    if (const LinkResult r =
            link.SendConfirmedChars(ResetTimeCommand(static_cast<std::uint32_t>(*p.ResetTime)));
        r != COMPORT_OK) {
      return {false, ReportedToConsole(r)};
    }
    PrintResetTimeLine(*p.ResetTime);
  }

  if (const LinkResult r = link.SendConfirmedChars(StartAddressCommand(p.LoadAddress));
      r != COMPORT_OK) {
    return {false, ReportedToConsole(r)};
  }
  if (const LinkResult r =
          link.SendConfirmedChars(SizeCommand(static_cast<std::uint32_t>(image.Length())));
      r != COMPORT_OK) {
    return {false, ReportedToConsole(r)};
  }
  const bool blockTransfer = p.BlockTransfer;
  if (const LinkResult r =
          link.SendConfirmedChar(blockTransfer ? kBlockTransferCommand : kCharTransferCommand);
      r != COMPORT_OK) {
    return {false, ReportedToConsole(r)};
  }

  progress = TransferTally{};
  ProgressLine progressLine(image.Length(), p.ShowProgress);
  progress.Line = &progressLine;
  const LinkResult transfer = blockTransfer ? SendImageBlocks(link, image, progress)
                                            : SendImageChars(link, image, progress);
  progress.Line = nullptr;
  progressLine.Clear();
  PrintBoxedLine(std::to_string(progress.ByteCount) + " Load Bytes ok");
  if (transfer != COMPORT_OK) {
    return {false, ReportedToConsole(transfer)};
  }

  if (const LinkResult r = link.SendConfirmedChars(CrcCommand(progress.Crc)); r != COMPORT_OK) {
    return {false, ReportedToConsole(r)};
  }

  if (p.Verify && vrx2) {
    PrintBoxedLine("Verfiy Data start");
    LinkSettings verifySettings = settings;
    verifySettings.ConfirmationTimeout = kVerifyConfirmationTimeoutMs;
    link.SetLinkSettings(verifySettings);
    progressLine.ShowStep("verifying " + std::to_string(image.Length()) + " bytes ...");
    const LinkResult verified = link.SendConfirmedChar(kVerifyCommand);
    progressLine.Clear();
    if (const LinkResult r = verified; r != COMPORT_OK) {
      if (r == COMPORT_INTERRUPTED) {
        return {false, r};
      }
      PrintReportLine(r);
      PrintBoxedLine("Verfiy Data Error, abort Simulation !");
      return {false, r};
    }
    PrintBoxedLine("Verfiy Data ok");
    link.SetLinkSettings(settings);
  }

  PrintBoxedLine("Start Simulation");
  // The emulation always starts at address 0, whatever -J said.
  if (const LinkResult r = link.SendConfirmedChars(JumpCommand(0)); r != COMPORT_OK) {
    return {false, ReportedToConsole(r)};
  }
  return {};
}

}  // namespace

DownloadOutcome RunDownloadSequence(EmulatorLink& link, const DownloadSettings& settings,
                                     const SparseImageBuffer& image) {
  PrintUploadLine(settings, image);
  TransferTally progress;
  const DownloadOutcome outcome = DownloadSteps(link, settings, image, progress);
  link.ClosePort();  // a failure to close never changes the result
  if (outcome.Succeeded()) {
    PrintBoxedLine("CRC16: " + FormatHex(progress.Crc, 4) + " ok");
  }
  PrintStarLine();
  return outcome;
}

DownloadOutcome RunDownloadSequence(const DownloadSettings& settings,
                                     const SparseImageBuffer& image) {
  EmulatorLink link;
  return RunDownloadSequence(link, settings, image);
}

}  // namespace rompush
