#include "emulator/firmware_info.h"

namespace rompush {
namespace {

// Characters first..last (counting from 1) of text, as far as they exist.
std::string Field(std::string_view text, std::size_t first, std::size_t last) {
  if (text.size() < first) {
    return {};
  }
  return std::string(text.substr(first - 1, last - first + 1));
}

}  // namespace

FirmwareInfo SplitFirmwareInfo(std::string_view answer) {
  return {Field(answer, 1, 4), Field(answer, 5, 15), Field(answer, 16, 23), Field(answer, 24, 31)};
}

bool PassesModelCheck(const FirmwareInfo& info) { return info.ModelTag == "VRX2"; }

std::string WithoutLastCharacter(std::string_view answer) {
  if (answer.empty()) {
    return {};
  }
  answer.remove_suffix(1);
  return std::string(answer);
}

}  // namespace rompush
