/*
 * Explains in one sentence why a run left commands out, for a download that stopped and for
 * command mode. Both functions decide by PassesModelCheck, rebuild the text of each requested
 * command from the settings, and join the list with the model that answered. They only build
 * strings; sending and printing are left to the caller.
 */
#include "emulator/model_diagnosis.h"

#include <cstdint>
#include <vector>

#include "emulator/command_texts.h"

namespace rompush {
namespace {

std::string ModelAnswered(const std::string& modelTag) {
  return "the emulator reports model \"" + modelTag + "\"" +
         (modelTag == "VRX1" ? " (a VRX1)"
          : modelTag.empty() ? " (none)"
                             : "");
}

// Joins with commas and a final "and": one item gives "a", two give "a and b", three give "a, b
// and c".
std::string Listed(const std::vector<std::string>& commands) {
  std::string text;
  for (std::size_t k = 0; k < commands.size(); ++k) {
    text += (k == 0 ? "" : k + 1 == commands.size() ? " and " : ", ") + commands[k];
  }
  return text;
}

}  // namespace

std::string ExplainDownloadAbort(const std::string& modelTag, const DownloadSettings& settings) {
  // Only the tag takes part in the model check, so the other fields can stay empty. With the right
  // model, the missing EPROM type is the reason left to name.
  if (PassesModelCheck(FirmwareInfo{modelTag, {}, {}, {}})) {
    return "no EPROM type given: a download needs -E:TYPE (1 to 6, 6 = 27512); nothing was loaded";
  }
  std::vector<std::string> notSent;
  if (settings.SramBank) {
    notSent.push_back(SramBankCommand(static_cast<std::uint32_t>(*settings.SramBank)));
  }
  if (settings.EpromType) {
    notSent.push_back(EpromTypeCommand(static_cast<std::uint32_t>(*settings.EpromType)));
  }
  if (settings.ResetTime) {
    notSent.push_back(ResetTimeCommand(static_cast<std::uint32_t>(*settings.ResetTime)));
  }
  // Added unconditionally, so the list is never empty here, unlike in ExplainCommandsNotSent.
  notSent.push_back("the image");
  if (settings.Verify) {
    notSent.push_back("V");
  }
  return ModelAnswered(modelTag) + ": a download needs a VRX2, so it stopped after the queries; " +
         Listed(notSent) + " not sent";
}

std::string ExplainCommandsNotSent(const FirmwareInfo& info, const CommandSettings& settings) {
  if (PassesModelCheck(info)) {
    return {};
  }
  std::vector<std::string> notSent;
  if (settings.RelayValue) {
    notSent.push_back(RelayCommand(*settings.RelayValue) + " (-X)");
  }
  if (settings.MirrorBank) {
    notSent.push_back(MirrorBankCommand(static_cast<std::uint32_t>(*settings.MirrorBank)) +
                      " (-I)");
  }
  if (settings.ResetTime) {
    notSent.push_back(ResetTimeCommand(static_cast<std::uint32_t>(*settings.ResetTime)) + " (-R)");
  }
  // Without this, a run that asked for none of these commands would get a sentence with an empty
  // list.
  if (notSent.empty()) {
    return {};
  }
  return ModelAnswered(info.ModelTag) + ": " + Listed(notSent) +
         " not sent; the relay test, the bank switch and the reset time need a VRX2";
}

}  // namespace rompush
