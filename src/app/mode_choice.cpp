/*
 * Picks the mode from presence flags alone, testing the file name first so that command options
 * given beside it do not change the choice.
 */
#include "app/mode_choice.h"

namespace rompush {

RunMode SelectMode(const GeneralParams& generalParams) {
  if (generalParams.FileNamePresent != 0) {
    return RunMode::Download;
  }
  const bool commandAsked = generalParams.ResetEmulatorPresent != 0 ||
                            generalParams.RelayPresent != 0 || generalParams.MirrorBankPresent != 0;
  if (generalParams.PortPresent != 0 && commandAsked) {
    return RunMode::Command;
  }
  return RunMode::Download;
}

}  // namespace rompush
