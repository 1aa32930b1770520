#include "emulator/download_sequence.h"

#include <string>

#include "cli/exit_status.h"
#include "console/console.h"
#include "emulator/command_texts.h"
#include "emulator/eprom_types.h"
#include "emulator/firmware_info.h"
#include "emulator/hex_format.h"
#include "emulator/image_transfer.h"
#include "emulator/link_settings.h"
#include "emulator/report_lines.h"
#include "link/clcomport.h"

namespace rompush {
namespace {

// The emulator may take this long to confirm "V" while it checks its data.
constexpr int kVerifyConfirmationTimeoutMs = 3000;

void PrintUploadLine(const SGeneralParams& generalParams, const TByteDynArray& image) {
  // In 64 bits: the end address neither wraps at 2^32 nor, for an empty image
  // at address 0, becomes anything but -1 (sixteen F digits).
  const std::int64_t end =
      static_cast<std::int64_t>(generalParams.LoadAddress) + image.Length() - 1;
  std::string line = "Upload address range 0x";
  AppendHex(line, generalParams.LoadAddress, 8);
  line += " to 0x";
  AppendHex(line, static_cast<std::uint64_t>(end), 8);
  line += " over " + generalParams.PortName + " ...";
  PrintBoxedLine(line);
}

// Everything between the upload line and closing the port. Returns the result
// of the run; progress holds the image CRC for the closing line.
LinkResult DownloadSteps(ClComport& link, const SGeneralParams& p, const TByteDynArray& image,
                         STransferProgress& progress) {
  SLinkSettings settings = MakeLinkSettings(p);
  link.SetLinkSettings(settings);
  if (const LinkResult r = link.OpenPort(); r != COMPORT_OK) {
    return Reported(r);
  }
  if (const LinkResult r = link.SendConfirmedChar(kOpenCommand); r != COMPORT_OK) {
    return Reported(r);
  }

  std::string answer;
  if (const LinkResult r = link.Query(std::string(1, kFirmwareQueryDownload), answer);
      r != COMPORT_OK) {
    return Reported(r);
  }
  const SFirmwareInfo info = SplitFirmwareInfo(answer);
  PrintFirmwareInformation(info);
  const bool vrx2 = PassesModelCheck(info);

  if (const LinkResult r = link.Query(std::string(1, kCrystalTypeQuery), answer); r != COMPORT_OK) {
    return Reported(r);
  }
  PrintBoxedLine("Crystal Type VRX: " + WithoutLastCharacter(answer));
  if (const LinkResult r = link.Query(std::string(1, kStatusQuery), answer); r != COMPORT_OK) {
    return Reported(r);
  }
  PrintBoxedLine("Status - " + WithoutLastCharacter(answer));

  if (p.SramBankPresent == kSramBankPresent && vrx2) {
    if (const LinkResult r =
            link.SendConfirmedChars(SramBankCommand(static_cast<std::uint32_t>(p.SramBank)));
        r != COMPORT_OK) {
      return Reported(r);
    }
    PrintBankLine(p.SramBank);
  }

  if (p.EpromTypePresent != kEpromTypePresent || !vrx2) {
    PrintBoxedLine("EPROM type missing! Abort application");
    return kDownloadAbortResult;
  }
  if (const LinkResult r =
          link.SendConfirmedChars(EpromTypeCommand(static_cast<std::uint32_t>(p.EpromType)));
      r != COMPORT_OK) {
    return Reported(r);
  }
  if (const SEpromType* type = FindEpromType(p.EpromType)) {
    const std::string name = type->Name;
    PrintBoxedLine("EPROM Type " + name + " aktiv");
    if (image.Length() > type->Capacity) {
      if (p.EpromType == 6) {
        PrintBoxedLine("Error, The data is too big for the EPROM " + name + " !");
        return kDownloadAbortResult;
      }
      PrintBoxedLine("Warning, The data is too big for the EPROM " + name + " !");
    }
  }

  if (p.ResetTimePresent == kResetTimePresent && vrx2) {
    if (const LinkResult r =
            link.SendConfirmedChars(ResetTimeCommand(static_cast<std::uint32_t>(p.ResetTime)));
        r != COMPORT_OK) {
      return Reported(r);
    }
    PrintResetTimeLine(p.ResetTime);
  }

  if (const LinkResult r = link.SendConfirmedChars(StartAddressCommand(p.LoadAddress));
      r != COMPORT_OK) {
    return Reported(r);
  }
  if (const LinkResult r =
          link.SendConfirmedChars(SizeCommand(static_cast<std::uint32_t>(image.Length())));
      r != COMPORT_OK) {
    return Reported(r);
  }
  const bool blockTransfer = p.WritePresent == kWritePresent;
  if (const LinkResult r =
          link.SendConfirmedChar(blockTransfer ? kBlockTransferCommand : kCharTransferCommand);
      r != COMPORT_OK) {
    return Reported(r);
  }

  progress = STransferProgress{};
  const LinkResult transfer = blockTransfer ? SendImageBlocks(link, image, progress)
                                            : SendImageChars(link, image, progress);
  PrintBoxedLine(std::to_string(progress.ByteCount) + " Load Bytes ok");
  if (transfer != COMPORT_OK) {
    return Reported(transfer);
  }

  if (const LinkResult r = link.SendConfirmedChars(CrcCommand(progress.Crc)); r != COMPORT_OK) {
    return Reported(r);
  }

  if (p.VerifyPresent == kVerifyPresent && vrx2) {
    PrintBoxedLine("Verfiy Data start");
    SLinkSettings verifySettings = settings;
    verifySettings.ConfirmationTimeout = kVerifyConfirmationTimeoutMs;
    link.SetLinkSettings(verifySettings);
    if (const LinkResult r = link.SendConfirmedChar(kVerifyCommand); r != COMPORT_OK) {
      PrintReportLine(r);
      PrintBoxedLine("Verfiy Data Error, abort Simulation !");
      return r;
    }
    PrintBoxedLine("Verfiy Data ok");
    link.SetLinkSettings(settings);
  }

  PrintBoxedLine("Start Simulation");
  // The emulation always starts at address 0, whatever -J said.
  if (const LinkResult r = link.SendConfirmedChars(JumpCommand(0)); r != COMPORT_OK) {
    return Reported(r);
  }
  return COMPORT_OK;
}

}  // namespace

LinkResult RunDownloadSequence(ClComport& link, const SGeneralParams& generalParams,
                               const TByteDynArray& image) {
  PrintUploadLine(generalParams, image);
  STransferProgress progress;
  const LinkResult result = DownloadSteps(link, generalParams, image, progress);
  link.ClosePort();  // a failure to close never changes the result
  if (result == COMPORT_OK) {
    PrintBoxedLine("CRC16: " + FormatHex(progress.Crc, 4) + " ok");
  }
  PrintStarLine();
  return result;
}

LinkResult RunDownloadSequence(const SGeneralParams& generalParams, const TByteDynArray& image) {
  ClComport link;
  return RunDownloadSequence(link, generalParams, image);
}

}  // namespace rompush
