/*
 * Turns checked options into the structures that the loaders and the two sequences take. Switches
 * become booleans by comparison with their own marker constant, while options with a value go
 * through IfPresent, so one that was not given arrives as an empty optional and stays distinct
 * from a given 0.
 */
#include "app/run_settings.h"

namespace rompush {
namespace {

// An empty list gives a default PortSpec, because front() on an empty vector is undefined.
PortSpec FirstPort(const ValidatedSettings& checked) {
  return checked.Ports.empty() ? PortSpec{} : checked.Ports.front();
}

// A marker counts only when it holds exactly its own number.
std::optional<int> IfPresent(int marker, Marker expected, int value) {
  return marker == expected ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

ImageSource ImageSourceFrom(const GeneralParams& p) {
  return {p.FileName, static_cast<std::uint32_t>(p.BinaryStartAddress)};
}

// The load address is the caller's, not the binary start address held in the settings.
DownloadSettings DownloadSettingsFrom(const ValidatedSettings& checked, std::uint32_t loadAddress) {
  const GeneralParams& p = checked.Settings;
  DownloadSettings s;
  s.Port = FirstPort(checked);
  s.Line = checked.Line;
  s.LoadAddress = loadAddress;
  s.BlockTransfer = p.WritePresent == kWritePresent;
  s.Verify = p.VerifyPresent == kVerifyPresent;
  s.SramBank = IfPresent(p.SramBankPresent, kSramBankPresent, p.SramBank);
  s.EpromType = IfPresent(p.EpromTypePresent, kEpromTypePresent, p.EpromType);
  s.ResetTime = IfPresent(p.ResetTimePresent, kResetTimePresent, p.ResetTime);
  return s;
}

CommandSettings CommandSettingsFrom(const ValidatedSettings& checked) {
  const GeneralParams& p = checked.Settings;
  CommandSettings s;
  s.Port = FirstPort(checked);
  s.Line = checked.Line;
  s.ResetEmulator = p.ResetEmulatorPresent == kResetEmulatorPresent;
  s.RelayValue = IfPresent(p.RelayPresent, kRelayPresent, p.RelayValue);
  s.MirrorBank = IfPresent(p.MirrorBankPresent, kMirrorBankPresent, p.MirrorBank);
  s.ResetTime = IfPresent(p.ResetTimePresent, kResetTimePresent, p.ResetTime);
  return s;
}

}  // namespace rompush
