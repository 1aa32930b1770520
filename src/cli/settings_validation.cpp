#include "cli/settings_validation.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_open.h"
#include "base/text.h"
#include "cli/option_table.h"
#include "cli/port_list.h"
#include "cli/value_check.h"
#include "image/image_file.h"
#include "image/image_formats.h"
#include "link/port_diagnosis.h"
#include "link/port_name.h"
#include "link/tls_files.h"

namespace rompush {
namespace {

constexpr std::string_view kStopBitsOne = StopBitsText(StopBits::One);
constexpr std::string_view kStopBitsOneAndHalf = StopBitsText(StopBits::OnePointFive);
constexpr std::string_view kStopBitsTwo = StopBitsText(StopBits::Two);

// The settings start from the markers the scanner set; everything else is
// derived here.
GeneralParams StartingFrom(const CommandLine& line) {
  GeneralParams settings = line.Markers;
  settings.FileName.clear();
  settings.PortName.clear();
  settings.BaudRate = 0;
  settings.StopBitsCode = 0;
  settings.ConfirmationTimeout = 0;
  settings.BinaryStartAddress = 0;
  settings.JumpAddress = 0;
  return settings;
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
// The hint for a missing file shows the port that was typed, if any.
void CheckFile(const std::string& typed, std::string_view typedPort, GeneralParams& settings,
               ValidationReport& report) {
  settings.FileName = RegularFileExists(typed) ? typed : TrimControlAndBlanks(typed);
  if (RegularFileExists(settings.FileName)) {
    return;
  }
  const std::string_view port = TrimmedView(typedPort);
  std::string diagnostic = "no image file given: name it first, e.g. rompush fw.hex -C:" +
                           std::string(port.empty() ? "PTS0" : port);
  if (!settings.FileName.empty()) {
    diagnostic = NotRegularFileDiagnostic(settings.FileName);
    if (diagnostic.empty()) {
      diagnostic = settings.FileName + ": no such file, or not a regular file";
    }
  }
  report.Fail(diagnostic, {"Error: the file does not exist !"});
}

// The report of --report-json never goes over the image: that would lose
// the image, and a watch would take every report for a new save. The trace
// of --trace goes over neither the image nor the report.
void CheckReportFile(const LongOptions& options, const std::string& image, ValidationReport& report) {
  if (!options.ReportJson.empty() && !image.empty() && IsSameFile(options.ReportJson, image)) {
    report.Fail("--report-json " + options.ReportJson + ": that is the image file " + image +
                    "; the report would overwrite it: give another file",
                {"Error: the report file (--report-json) is the image file !"});
  }
  if (options.Trace.empty() || options.Trace == "-") {
    return;
  }
  if (!image.empty() && IsSameFile(options.Trace, image)) {
    report.Fail("--trace " + options.Trace + ": that is the image file " + image +
                    "; the trace would overwrite it: give another file",
                {"Error: the trace file (--trace) is the image file !"});
  } else if (!options.ReportJson.empty() && IsSameFile(options.Trace, options.ReportJson)) {
    report.Fail("--trace " + options.Trace + ": that is the report file (--report-json); the "
                    "report would replace the trace: give another file",
                {"Error: the trace file (--trace) is the report file !"});
  }
}

// The one place where the value of -C is checked: one port, which must
// exist (its diagnostics say why not); a network port is checked by its form
// alone, nothing is connected.
PortSpec CheckedSinglePort(std::string_view typed, ValidationReport& report) {
  PortSpec port;
  std::string error;
  if (!ParsePortSpec(typed, port, error)) {
    report.Fail("-C: " + error, {"Error: the comport does not exist !"});
  } else if (!port.IsNetwork() && !ComportExists(port.Text)) {
    report.Fail("", {"Error: the comport does not exist !"});
    for (const std::string& line : ExplainMissingPort(port.Text)) {
      report.Note(line);
    }
  }
  return port;
}

// The first port that the list names a second time (compared as validated:
// COM1 and com1 are one port), or nullptr when every port is named once.
const PortSpec* RepeatedPort(const PortList& ports) {
  for (auto it = ports.begin(); it != ports.end(); ++it) {
    const auto same = [&it](const PortSpec& other) { return other.Text == it->Text; };
    if (!it->Text.empty() && std::find_if(ports.begin(), it, same) != it) {
      return &*it;
    }
  }
  return nullptr;
}

// A download may name one port per byte lane (-C:P0,P1,...): each is
// checked as a single port, and none may come twice.
void CheckPort(const std::string& typed, ValidatedSettings& result, ValidationReport& report,
               bool listAllowed) {
  result.Ports.clear();
  if (!listAllowed && IsPortList(typed)) {
    // Commands go to one emulator; a list of ports is a download's, one port
    // per byte lane. The list is not looked for as one device name.
    PortSpec whole;
    std::string unused;
    ParsePortSpec(typed, whole, unused);
    result.Ports.push_back(std::move(whole));
    report.Fail("-C:" + typed +
                    ": commands go to one emulator: name one port (a list of ports is for a "
                    "download, one port per byte lane with --lanes=N)",
                {"Error: the comport does not exist !"});
  } else if (!IsPortList(typed)) {
    result.Ports.push_back(CheckedSinglePort(typed, report));
  } else {
    for (const std::string& port : SplitPortList(typed)) {
      result.Ports.push_back(CheckedSinglePort(port, report));
    }
    if (const PortSpec* twice = RepeatedPort(result.Ports)) {
      report.Fail("-C: the port " + twice->Text +
                      " is named twice; each byte lane needs its own port",
                  {"Error: the comport " + twice->Text + " is given twice !"});
    }
  }
  result.Settings.PortName = PortNamesOf(result.Ports);
}

void CheckStopBits(const std::string& typed, GeneralParams& settings, LineSettings& line,
                   ValidationReport& report) {
  const std::string_view text = TrimmedView(typed);
  settings.StopBitsCode = 0;
  line.Stop = StopBits::One;
  if (text == kStopBitsOne) {
    settings.StopBitsCode = 0;
  } else if (text == kStopBitsOneAndHalf) {
    settings.StopBitsCode = 1;
    line.Stop = StopBits::OnePointFive;
  } else if (text == kStopBitsTwo) {
    settings.StopBitsCode = 2;
    line.Stop = StopBits::Two;
  } else {
    const std::string validValues = "        are valid values " + std::string(kStopBitsOne) + ", " +
                                    std::string(kStopBitsOneAndHalf) + " and " +
                                    std::string(kStopBitsTwo);
    report.Fail("-S:" + typed + ": the stop bits must be " +
                    RangeText(*FindLetterOption('S')) + " (1,5 with a comma)",
                {"Error: the number of stop bits cannot be converted !", validValues});
  }
}

const OptionRow& LetterRow(char letter) { return *FindLetterOption(letter); }

// A numeric letter option, checked as its row's rule says.
void CheckRow(const OptionRow& row, const MainParams& texts, GeneralParams& settings,
              ValidationReport& report) {
  const std::string& typed = texts.*row.Text;
  int& field = settings.*row.Value;
  switch (row.Rule.When) {
    case CheckWhen::Never:
      return;
    case CheckWhen::WithLine:
      CheckValue(typed, TrimmedView(typed), row, field, report);
      return;
    case CheckWhen::WhenMarked:
      if (settings.*row.Marker == row.MarkerNumber) {
        CheckValue(typed, TrimmedView(typed), row, field, report);
      }
      return;
    case CheckWhen::WhenGiven:
      field = 0;
      if (!TrimmedView(typed).empty()) {
        settings.*row.Marker = row.MarkerNumber;
        CheckValue(typed, TrimmedView(typed), row, field, report);
      }
      return;
    case CheckWhen::ForRawImage:
      // Only a raw binary image needs its start address; a missing one fails
      // the conversion.
      field = 0;
      if (ImageFormatForFile(settings.FileName).NeedsStartAddress) {
        CheckValue(typed, typed, row, field, report);
      }
      return;
  }
}

// The rows of the mode's own values (not the line's), in their rules' order.
void CheckModeRows(unsigned mode, const MainParams& texts, GeneralParams& settings,
                   ValidationReport& report) {
  std::vector<const OptionRow*> rows;
  for (const OptionRow& row : OptionTable()) {
    if ((row.UsedBy & mode) != 0 && row.Rule.When != CheckWhen::Never &&
        row.Rule.When != CheckWhen::WithLine) {
      rows.push_back(&row);
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const OptionRow* a, const OptionRow* b) {
    return a->Rule.Order < b->Rule.Order;
  });
  for (const OptionRow* row : rows) {
    CheckRow(*row, texts, settings, report);
  }
}

// Over a raw port (tcp://, tls://) the server owns the line: -B and -S given there are said to
// be ignored, in one line.
void NoteServerOwnedLine(const CommandLine& line, const PortList& ports,
                         ValidationReport& report) {
  std::string rawPorts;
  for (const PortSpec& port : ports) {
    if (port.IsNetwork() && !port.Address.Scheme.Telnet) {
      rawPorts += (rawPorts.empty() ? "" : " and ") + port.Text;
    }
  }
  std::string given;
  int count = 0;
  for (const char letter : {'B', 'S'}) {
    const auto it = std::find_if(line.Given.rbegin(), line.Given.rend(), [letter](const auto& g) {
      return g.Row->Letter == letter;
    });
    if (it != line.Given.rend()) {
      given += (count++ == 0 ? "" : " and ") + it->Text;
    }
  }
  if (!rawPorts.empty() && count > 0) {
    report.Note(given + (count == 1 ? " is" : " are") + " ignored over " + rawPorts +
                    ": the server owns the line settings (set them at the server)");
  }
}

// --tls-ca, --tls-cert and --tls-key go to the line settings; a certificate
// needs its key. Given where no port has TLS, they are said to be ignored.
void CheckTlsFiles(const LongOptions& options, ValidatedSettings& result, ValidationReport& report) {
  result.Line.Tls = TlsFiles{options.TlsCa, options.TlsCert, options.TlsKey};
  if (options.TlsCert.empty() != options.TlsKey.empty()) {
    report.Fail(options.TlsCert.empty()
                    ? "--tls-key " + options.TlsKey + ": a key needs its certificate (--tls-cert FILE)"
                    : "--tls-cert " + options.TlsCert + ": a client certificate needs its key (--tls-key FILE)",
                {"Error: --tls-cert and --tls-key go together !"});
  }
  std::string given;
  for (const auto& [name, file] : {std::pair{"--tls-ca", &options.TlsCa},
                                   std::pair{"--tls-cert", &options.TlsCert},
                                   std::pair{"--tls-key", &options.TlsKey}}) {
    if (!file->empty()) {
      given += (given.empty() ? "" : ", ") + std::string(name);
    }
  }
  const bool anyTls = std::any_of(result.Ports.begin(), result.Ports.end(), [](const PortSpec& port) {
    return port.IsNetwork() && port.Address.Scheme.Tls;
  });
  if (!given.empty() && !anyTls) {
    report.Note(given + ": ignored, no port is a TLS port (rfc2217+tls://HOST:PORT, "
                "tls://HOST:PORT)");
    return;
  }
  // Read as the connection reads them: a file that would block it, is too
  // big, is missing or is a key with a passphrase is refused here.
  for (const auto& [role, file] : {std::pair{TlsFileRole::Ca, &options.TlsCa},
                                   std::pair{TlsFileRole::Cert, &options.TlsCert},
                                   std::pair{TlsFileRole::Key, &options.TlsKey}}) {
    if (file->empty()) {
      continue;
    }
    const std::string why = CheckTlsFile(*file, role);
    if (!why.empty()) {
      report.Fail(why, {why.ends_with(": no such file") ? "Error: the file does not exist !"
                                                        : "Error: the TLS file cannot be used !"});
    }
  }
}

// The checks both modes share: port, baud rate, stop bits, confirmation
// timeout, the TLS files.
void CheckLineSettings(const CommandLine& line, ValidatedSettings& result,
                       ValidationReport& report, bool portListAllowed = false) {
  const MainParams& texts = line.Texts;
  GeneralParams& settings = result.Settings;
  CheckPort(texts.PortName, result, report, portListAllowed);
  CheckRow(LetterRow('B'), texts, settings, report);
  CheckStopBits(texts.StopBits, settings, result.Line, report);
  CheckRow(LetterRow('T'), texts, settings, report);
  result.Line.BitRate = settings.BaudRate;
  result.Line.ConfirmationTimeoutMs = settings.ConfirmationTimeout;
  NoteServerOwnedLine(line, result.Ports, report);
  CheckTlsFiles(line.Long, result, report);
}

}  // namespace

std::optional<PortSpec> MissingLocalPort(std::string_view typed) {
  for (const std::string& name : SplitPortList(typed)) {
    PortSpec port;
    std::string error;
    if (ParsePortSpec(name, port, error) && !port.IsNetwork() && !port.Text.empty() &&
        !ComportExists(port.Text)) {
      return port;
    }
  }
  return std::nullopt;
}

ValidatedSettings ValidateCommandSettings(const CommandLine& line) {
  const MainParams& texts = line.Texts;
  ValidatedSettings result;
  ValidationReport report(result.Said);
  GeneralParams& settings = result.Settings = StartingFrom(line);
  CheckLineSettings(line, result, report);
  CheckReportFile(line.Long, {}, report);
  CheckModeRows(kUsedByCommand, texts, settings, report);
  result.ErrorCount = report.Finish();
  return result;
}

ValidatedSettings ValidateMapSettings(const CommandLine& line) {
  ValidatedSettings result;
  ValidationReport report(result.Said);
  GeneralParams& settings = result.Settings = StartingFrom(line);
  CheckFile(line.Long.MapFile, line.Texts.PortName, settings, report);
  CheckReportFile(line.Long, settings.FileName, report);
  CheckRow(LetterRow('O'), line.Texts, settings, report);
  if (!line.Long.MapSvg.empty()) {
    // The picture draws the window of the EPROM type given with -E.
    CheckRow(LetterRow('E'), line.Texts, settings, report);
    if (IsSameFile(line.Long.MapSvg, settings.FileName)) {
      report.Fail("--map-svg " + line.Long.MapSvg + ": that is the image file " +
                      settings.FileName + "; the picture would overwrite it: give another file",
                  {"Error: the picture file (--map-svg) is the image file !"});
    }
  }
  // Nothing is opened: the ports of a list are not looked for, only counted
  // (and shown beside their lanes).
  if (IsPortList(line.Texts.PortName)) {
    for (const std::string& name : SplitPortList(line.Texts.PortName)) {
      PortSpec port;
      std::string unused;
      ParsePortSpec(name, port, unused);
      result.Ports.push_back(std::move(port));
    }
    settings.PortName = PortNamesOf(result.Ports);
  }
  CheckByteLanes(line.Long, static_cast<int>(std::max<std::size_t>(result.Ports.size(), 1)),
                 /*laneRequired=*/false, result.Lanes, report);
  result.ErrorCount = report.Finish();
  return result;
}

namespace {

ValidatedSettings ValidateDownload(const CommandLine& line, bool imageLoaded) {
  const MainParams& texts = line.Texts;
  ValidatedSettings result;
  ValidationReport report(result.Said);
  GeneralParams& settings = result.Settings = StartingFrom(line);
  if (!imageLoaded) {
    CheckFile(texts.FileName, texts.PortName, settings, report);
    CheckReportFile(line.Long, settings.FileName, report);
  }
  CheckLineSettings(line, result, report, /*portListAllowed=*/true);

  CheckModeRows(kUsedByDownload, texts, settings, report);
  CheckByteLanes(line.Long, static_cast<int>(result.Ports.size()), /*laneRequired=*/true,
                 result.Lanes, report);
  result.ErrorCount = report.Finish();
  return result;
}

}  // namespace

ValidatedSettings ValidateDownloadSettings(const CommandLine& line) {
  return ValidateDownload(line, /*imageLoaded=*/false);
}

ValidatedSettings ValidateDownloadOfLoadedImage(const CommandLine& line) {
  return ValidateDownload(line, /*imageLoaded=*/true);
}

}  // namespace rompush
