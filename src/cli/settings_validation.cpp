#include "cli/settings_validation.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_open.h"
#include "base/text.h"
#include "cli/port_list.h"
#include "cli/value_check.h"
#include "console/console.h"
#include "image/image_formats.h"
#include "link/port_diagnosis.h"
#include "link/port_name.h"

namespace rompush {
namespace {

constexpr std::array<std::int32_t, 17> kValidBaudRates = {
    110,   300,   600,    1200,   2400,   4800,   9600,   14400, 19200,
    38400, 57600, 115200, 128000, 230400, 256000, 460800, 921600};

constexpr std::string_view kStopBitsOne = "1";
constexpr std::string_view kStopBitsOneAndHalf = "1,5";
constexpr std::string_view kStopBitsTwo = "2";

// Range messages; the invalid baud rate takes four lines for one error.
constexpr std::array<std::string_view, 4> kBaudRateRange = {
    "Error: the baud rate is invalid !", "        are valid values:",
    "        110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400,",
    "        57600, 115200, 128000, 230400, 256000, 460800, 921600"};
constexpr std::array<std::string_view, 1> kTimeoutRange = {
    "Error: the timeout time of the command confirmation is outside the range of 0 - 0xFFFFFFFF !"};
constexpr std::array<std::string_view, 1> kRelayRange = {
    "Fehler: der Speicherbereich liegt außerhalb des Wertebereiches von 00 - 1F !"};
constexpr std::array<std::string_view, 1> kBankRange = {
    "Fehler: der Speicherbereich liegt außerhalb des Wertebereiches von 1 - 2 !"};
constexpr std::array<std::string_view, 1> kResetTimeRange = {
    "Fehler: die Reset Zeit außerhalb des Wertebereiches von 10ms - 500ms !"};
constexpr std::array<std::string_view, 1> kBinaryStartRange = {
    "Fehler: die Startadresse der Daten im Binaerfile liegt außerhalb des Wertebereiches von 0 - "
    "0xFFFFFFFF !"};
constexpr std::array<std::string_view, 1> kJumpAddressRange = {
    "Fehler: die Startadresse des Jump-Befehls liegt außerhalb des Wertebereiches von 0 - "
    "0xFFFFFFFF !"};
constexpr std::array<std::string_view, 1> kEpromTypeRange = {
    "Fehler: der EPROM Type liegt außerhalb des Wertebereiches von 1 - 6 !"};
constexpr std::array<std::string_view, 1> kNopCountRange = {
    "Fehler: Nop's liegen außerhalb des Wertebereiches von 1 - 50 !"};

constexpr std::string_view kBankConversion =
    "Fehler: der Speicherbereich kann nicht in einen numerischen Wert konvertiert werden !";

bool IsValidBaudRate(std::int32_t v) {
  return std::find(kValidBaudRates.begin(), kValidBaudRates.end(), v) != kValidBaudRates.end();
}
bool IsNotNegative(std::int32_t v) { return v >= 0; }
bool IsRelayValue(std::int32_t v) { return v >= 0 && v <= 31; }
bool IsBank(std::int32_t v) { return v >= 1 && v <= 2; }
bool IsResetTime(std::int32_t v) { return v >= 10 && v <= 500; }
bool IsEpromType(std::int32_t v) { return v >= 1 && v <= 6; }
bool IsNopCount(std::int32_t v) { return v >= 1 && v <= 50; }

const ValueRule kBaudRateRule = {"Error: the baud rate cannot be converted to a numeric value !",
                                 kBaudRateRange, IsValidBaudRate};
const ValueRule kTimeoutRule = {
    "Error: the command confirmation timeout time cannot be converted to a numeric value !",
    kTimeoutRange, IsNotNegative};
const ValueRule kRelayRule = {kBankConversion, kRelayRange, IsRelayValue};
const ValueRule kMirrorBankRule = {kBankConversion, kBankRange, IsBank};
const ValueRule kResetTimeRule = {
    "Fehler: die Reset Zeit kann nicht in einen numerischen Wert konvertiert werden !",
    kResetTimeRange, IsResetTime};
const ValueRule kBinaryStartRule = {
    "Fehler: die Startadresse der Daten im Binaerfile kann nicht in einen\n"
    "numerischen Wert konvertiert werden !",
    kBinaryStartRange, IsNotNegative};
const ValueRule kJumpAddressRule = {
    "Fehler: die Startadresse des Jump-Befehls kann nicht in einen numerischen Wert konvertiert "
    "werden !",
    kJumpAddressRange, IsNotNegative};
const ValueRule kEpromTypeRule = {
    "Fehler: der EPROM-Type kann nicht in einen numerischen Wert konvertiert werden !",
    kEpromTypeRange, IsEpromType};
const ValueRule kSramBankRule = {kBankConversion, kBankRange, IsBank};
const ValueRule kNopCountRule = {
    "Fehler: die Anzahl der Nop's kann nicht in einen numerischen Wert konvertiert werden !",
    kNopCountRange, IsNopCount};

void ResetSettings(GeneralParams& generalParams) {
  generalParams.FileName.clear();
  generalParams.LoadAddress = 0;
  generalParams.PortName.clear();
  generalParams.BaudRate = 0;
  generalParams.StopBitsCode = 0;
  generalParams.ConfirmationTimeout = 0;
  generalParams.BinaryStartAddress = 0;
  generalParams.JumpAddress = 0;
}

// A directory or a device does not count as a file.
bool RegularFileExists(const std::string& fileName) {
  if (fileName.empty() || fileName.find('\0') != std::string::npos) {
    return false;
  }
  return IsRegularFile(fileName);
}

// A file of exactly the given name is the one meant; only when there is none
// is the name taken without its surrounding blanks and control characters.
void CheckFile(GeneralParams& generalParams, MainParams& mainParams, ValidationReport& report) {
  if (!RegularFileExists(mainParams.FileName)) {
    mainParams.FileName = TrimControlAndBlanks(mainParams.FileName);
  }
  if (!RegularFileExists(mainParams.FileName)) {
    report.Fail({"Error: the file does not exist !"});
  }
  generalParams.FileName = mainParams.FileName;
}

// A device path is case-sensitive and stays as typed; a short name is
// upper-cased (its mapping ignores case).
std::string PortAsChecked(const std::string& typed) {
  std::string port = TrimControlAndBlanks(typed);
  return port.empty() || port.front() != '/' ? ToUpperAscii(port) : port;
}

// One port, which must exist. Returns the name as checked.
std::string CheckedPort(const std::string& typed, ValidationReport& report) {
  const std::string port = PortAsChecked(typed);
  if (!ComportExists(port)) {
    report.Fail({"Error: the comport does not exist !"});
    for (const std::string& line : ExplainMissingPort(port)) {
      PrintDiagnostic(line);
    }
  }
  return port;
}

// A download may name one port per byte lane (-C:P0,P1,...): each is
// checked as a single port, and none may come twice.
void CheckPort(GeneralParams& generalParams, MainParams& mainParams, ValidationReport& report,
               bool listAllowed = false) {
  if (listAllowed && IsPortList(mainParams.PortName)) {
    std::vector<std::string> ports = SplitPortList(mainParams.PortName);
    for (std::string& port : ports) {
      port = CheckedPort(port, report);
    }
    if (const std::string twice = RepeatedPort(ports); !twice.empty()) {
      report.Fail({"Error: the comport " + twice + " is given twice !"});
    }
    mainParams.PortName = JoinPortList(ports);
  } else {
    mainParams.PortName = CheckedPort(mainParams.PortName, report);
  }
  generalParams.PortName = mainParams.PortName;
}

void CheckStopBits(GeneralParams& generalParams, MainParams& mainParams,
                   ValidationReport& report) {
  mainParams.StopBits = TrimControlAndBlanks(mainParams.StopBits);
  generalParams.StopBitsCode = 0;
  if (mainParams.StopBits == kStopBitsOne) {
    generalParams.StopBitsCode = 0;
  } else if (mainParams.StopBits == kStopBitsOneAndHalf) {
    generalParams.StopBitsCode = 1;
  } else if (mainParams.StopBits == kStopBitsTwo) {
    generalParams.StopBitsCode = 2;
  } else {
    const std::string validValues = "        are valid values " + std::string(kStopBitsOne) + ", " +
                                    std::string(kStopBitsOneAndHalf) + " and " +
                                    std::string(kStopBitsTwo);
    report.Fail({"Error: the number of stop bits cannot be converted !", validValues});
  }
}

// Only a raw binary image needs its start address; it is read untrimmed,
// and a missing -O fails the conversion.
void CheckBinaryStart(GeneralParams& generalParams, const MainParams& mainParams,
                      ValidationReport& report) {
  generalParams.BinaryStartAddress = 0;
  if (ImageFormatForFile(generalParams.FileName).NeedsStartAddress) {
    CheckValue(mainParams.BinaryStartAddress, kBinaryStartRule, generalParams.BinaryStartAddress,
               report);
  }
}

// The checks both modes share: port, baud rate, stop bits, confirmation timeout.
void CheckLineSettings(GeneralParams& generalParams, MainParams& mainParams,
                       ValidationReport& report, bool portListAllowed = false) {
  CheckPort(generalParams, mainParams, report, portListAllowed);
  CheckValue(TrimControlAndBlanks(mainParams.BaudRate), kBaudRateRule, generalParams.BaudRate, report);
  CheckStopBits(generalParams, mainParams, report);
  CheckValue(TrimControlAndBlanks(mainParams.ConfirmationTimeout), kTimeoutRule,
             generalParams.ConfirmationTimeout, report);
}

}  // namespace

int ValidateCommandSettings(GeneralParams& generalParams, MainParams& mainParams) {
  ValidationReport report;
  ResetSettings(generalParams);
  CheckLineSettings(generalParams, mainParams, report);
  if (generalParams.RelayPresent == kRelayPresent) {
    CheckValue(TrimControlAndBlanks(mainParams.RelayValue), kRelayRule, generalParams.RelayValue, report);
  }
  if (generalParams.MirrorBankPresent == kMirrorBankPresent) {
    CheckValue(TrimControlAndBlanks(mainParams.MirrorBank), kMirrorBankRule, generalParams.MirrorBank,
               report);
  }
  if (generalParams.ResetTimePresent == kResetTimePresent) {
    CheckValue(TrimControlAndBlanks(mainParams.ResetTime), kResetTimeRule, generalParams.ResetTime, report);
  }
  return report.Finish();
}

int ValidateMapSettings(GeneralParams& generalParams, MainParams& mainParams,
                        const LongOptions& longOptions, ByteLanes& lanes) {
  ValidationReport report;
  ResetSettings(generalParams);
  CheckFile(generalParams, mainParams, report);
  CheckBinaryStart(generalParams, mainParams, report);
  // Nothing is opened: the ports of a list are not looked for, only counted.
  if (IsPortList(mainParams.PortName)) {
    std::vector<std::string> ports = SplitPortList(mainParams.PortName);
    for (std::string& port : ports) {
      port = PortAsChecked(port);
    }
    generalParams.PortName = JoinPortList(ports);
  }
  CheckByteLanes(longOptions, PortCount(generalParams.PortName), /*laneRequired=*/false, lanes,
                 report);
  return report.Finish();
}

int ValidateDownloadSettings(GeneralParams& generalParams, MainParams& mainParams) {
  ByteLanes lanes;
  return ValidateDownloadSettings(generalParams, mainParams, LongOptions{}, lanes);
}

int ValidateDownloadSettings(GeneralParams& generalParams, MainParams& mainParams,
                             const LongOptions& longOptions, ByteLanes& lanes) {
  ValidationReport report;
  ResetSettings(generalParams);
  CheckFile(generalParams, mainParams, report);
  CheckLineSettings(generalParams, mainParams, report, /*portListAllowed=*/true);

  CheckBinaryStart(generalParams, mainParams, report);

  mainParams.JumpAddress = TrimControlAndBlanks(mainParams.JumpAddress);
  generalParams.JumpAddress = 0;
  if (!mainParams.JumpAddress.empty()) {
    generalParams.JumpAddressPresent = kJumpAddressPresent;
    CheckValue(mainParams.JumpAddress, kJumpAddressRule, generalParams.JumpAddress, report);
  }

  if (generalParams.EpromTypePresent == kEpromTypePresent) {
    CheckValue(TrimControlAndBlanks(mainParams.EpromType), kEpromTypeRule, generalParams.EpromType, report);
  }
  if (generalParams.SramBankPresent == kSramBankPresent) {
    CheckValue(TrimControlAndBlanks(mainParams.SramBank), kSramBankRule, generalParams.SramBank, report);
  }
  if (generalParams.NopCountPresent == kNopCountPresent) {
    CheckValue(TrimControlAndBlanks(mainParams.NopCount), kNopCountRule, generalParams.NopCount, report);
  }
  if (generalParams.ResetTimePresent == kResetTimePresent) {
    CheckValue(TrimControlAndBlanks(mainParams.ResetTime), kResetTimeRule, generalParams.ResetTime, report);
  }
  CheckByteLanes(longOptions, PortCount(generalParams.PortName), /*laneRequired=*/true, lanes,
                 report);
  return report.Finish();
}

}  // namespace rompush
