#include "app/run_settings.h"

namespace rompush {
namespace {

LineSetup LineSetupFrom(const GeneralParams& p) {
  return {p.PortName, p.BaudRate, p.StopBitsCode, p.ConfirmationTimeout};
}

// A marker counts only when it holds exactly its own number.
std::optional<int> IfPresent(int marker, Marker expected, int value) {
  return marker == expected ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

ImageSource ImageSourceFrom(const GeneralParams& p) {
  return {p.FileName, static_cast<std::uint32_t>(p.BinaryStartAddress)};
}

DownloadSettings DownloadSettingsFrom(const GeneralParams& p, std::uint32_t loadAddress) {
  DownloadSettings s;
  s.Line = LineSetupFrom(p);
  s.LoadAddress = loadAddress;
  s.BlockTransfer = p.WritePresent == kWritePresent;
  s.Verify = p.VerifyPresent == kVerifyPresent;
  s.SramBank = IfPresent(p.SramBankPresent, kSramBankPresent, p.SramBank);
  s.EpromType = IfPresent(p.EpromTypePresent, kEpromTypePresent, p.EpromType);
  s.ResetTime = IfPresent(p.ResetTimePresent, kResetTimePresent, p.ResetTime);
  return s;
}

CommandSettings CommandSettingsFrom(const GeneralParams& p) {
  CommandSettings s;
  s.Line = LineSetupFrom(p);
  s.ResetEmulator = p.ResetEmulatorPresent == kResetEmulatorPresent;
  s.RelayValue = IfPresent(p.RelayPresent, kRelayPresent, p.RelayValue);
  s.MirrorBank = IfPresent(p.MirrorBankPresent, kMirrorBankPresent, p.MirrorBank);
  s.ResetTime = IfPresent(p.ResetTimePresent, kResetTimePresent, p.ResetTime);
  return s;
}

}  // namespace rompush
