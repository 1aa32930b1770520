#include "cli/option_table.h"
#include "cli/settings_validation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "cli/option_scanner.h"
#include "console/console.h"
#include "support/process.h"
#include "support/pseudo_terminal.h"
#include "support/recording_sink.h"
#include "support/report_text.h"

namespace rompush {
namespace {

using Lines = std::vector<std::string>;

// The eight leading blanks of the continuation lines are significant: ExpectCases uses them to
// tell a continuation from a new error, so these four lines count as one. A new message must not
// start with eight blanks, or it would go uncounted.
const Lines kBaudInvalid = {"Error: the baud rate is invalid !", "        are valid values:",
                            "        110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400,",
                            "        57600, 115200, 128000, 230400, 256000, 460800, 921600"};
const std::string kBaudConversion = "Error: the baud rate cannot be converted to a numeric value !";
const Lines kStopBitsInvalid = {"Error: the number of stop bits cannot be converted !",
                                "        are valid values 1, 1,5 and 2"};
const std::string kTimeoutConversion =
    "Error: the command confirmation timeout time cannot be converted to a numeric value !";
const std::string kTimeoutRange =
    "Error: the timeout time of the command confirmation is outside the range of 0 - 0xFFFFFFFF !";
// Shared by -X, -I and -M, so a report with this text does not tell which of the three options
// failed; the range message that may follow narrows it down.
const std::string kBankConversion =
    "Fehler: der Speicherbereich kann nicht in einen numerischen Wert konvertiert werden !";
const std::string kRelayRange =
    "Fehler: der Speicherbereich liegt außerhalb des Wertebereiches von 00 - 1F !";
// Expected for -M in download mode and for -I in command mode.
const std::string kBankRange =
    "Fehler: der Speicherbereich liegt außerhalb des Wertebereiches von 1 - 2 !";
const std::string kResetConversion =
    "Fehler: die Reset Zeit kann nicht in einen numerischen Wert konvertiert werden !";
const std::string kResetRange =
    "Fehler: die Reset Zeit außerhalb des Wertebereiches von 10ms - 500ms !";
// The line break is inside the string, so this is one message passed to one PrintBoxedLine call
// and counted as one error, unlike the lists above, which hold one entry per printed line.
const std::string kBinaryConversion =
    "Fehler: die Startadresse der Daten im Binaerfile kann nicht in einen\n"
    "numerischen Wert konvertiert werden !";
const std::string kBinaryRange =
    "Fehler: die Startadresse der Daten im Binaerfile liegt außerhalb des Wertebereiches von 0 - "
    "0xFFFFFFFF !";
const std::string kJumpConversion =
    "Fehler: die Startadresse des Jump-Befehls kann nicht in einen numerischen Wert konvertiert "
    "werden !";
const std::string kJumpRange =
    "Fehler: die Startadresse des Jump-Befehls liegt außerhalb des Wertebereiches von 0 - "
    "0xFFFFFFFF !";
const std::string kEpromConversion =
    "Fehler: der EPROM-Type kann nicht in einen numerischen Wert konvertiert werden !";
const std::string kEpromRange =
    "Fehler: der EPROM Type liegt außerhalb des Wertebereiches von 1 - 6 !";
const std::string kNopConversion =
    "Fehler: die Anzahl der Nop's kann nicht in einen numerischen Wert konvertiert werden !";
const std::string kNopRange = "Fehler: Nop's liegen außerhalb des Wertebereiches von 1 - 50 !";
const std::string kNoFile = "Error: the file does not exist !";
const std::string kNoPort = "Error: the comport does not exist !";

// The first list is taken by value and extended as a copy, so the shared message constants stay
// unchanged when they are joined.
Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What a failed validation prints: its messages, a star line and the help text.
std::string FailureOutput(const Lines& messages) {
  std::string report;
  for (const std::string& message : messages) {
    report += test::Box(message);
  }
  if (!messages.empty()) {
    report += test::kStar + test::HelpBox();
  }
  return report;
}

// Validate fills this by position in a braced return, so the order of the fields must match the
// order of the values there.
struct Outcome {
  int Errors = 0;
  std::string Output;
  Lines Diagnostics;
  GeneralParams General;
};

// Chosen by the test itself, not derived from the arguments: options such as -X can thus be given
// to the download validation to show that they are ignored.
enum class Mode { Download, Command };

class SettingsValidation : public testing::Test {
 protected:
  // The members below are initialized before this body runs, so the paths are ready to use. The
  // directory deliberately gets a .hex name, so that a refusal comes from its being a directory
  // and not from its extension.
  SettingsValidation() {
    test::WriteFileBytes(hexFile_, ":00000001FF\n");
    test::WriteFileBytes(binFile_, "\x01\x02");
    test::WriteFileBytes(upperBinFile_, "\x01\x02");
    std::filesystem::create_directory(directory_);
  }

  std::string Port() const { return pty_.PortName(); }

  // Scans args as a command line, then validates in the given mode.
  static Outcome Validate(Mode mode, const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"rompush"};
    for (const std::string& arg : args) {
      argv.push_back(arg.c_str());
    }
    const CommandLine line = ScanCommandLine(static_cast<int>(argv.size()), argv.data());
    test::RecordingSink out;
    const ValidatedSettings checked = mode == Mode::Download ? ValidateDownloadSettings(line)
                                                             : ValidateCommandSettings(line);
    out.Render(checked.Said);
    return {checked.ErrorCount, out.Report(), out.Diagnostics(), checked.Settings};
  }

  // A download command line that passes, with extra arguments after it.
  Outcome Download(const std::vector<std::string>& extra) const {
    // The extra arguments come last on purpose: a case such as -C:COM9999 repeats an option
    // already given here and expects the later one to win.
    std::vector<std::string> args = {hexFile_, "-C:" + Port()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Validate(Mode::Download, args);
  }

  Outcome Command(const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"-C:" + Port(), "-Z"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Validate(Mode::Command, args);
  }

  test::PseudoTerminal pty_;
  // Must stay declared before the four paths, since members are initialized in declaration order
  // and their initializers call File on it. File only forms a path; tests also use it for names
  // that must not exist.
  test::TempDir dir_;
  const std::string hexFile_ = dir_.File("image.hex");
  const std::string binFile_ = dir_.File("image.bin");
  const std::string upperBinFile_ = dir_.File("image.BIN");
  const std::string directory_ = dir_.File("folder.hex");
};

// One command line and the messages it must produce, in order; an empty list means it must pass
// silently.
struct Case {
  std::vector<std::string> args;
  Lines messages;
};

// Compares the whole report, so a missing, extra or reordered message fails the case. The runner
// decides which mode and which base arguments surround the case, so one table can serve both
// modes.
void ExpectCases(const std::vector<Case>& cases,
                 const std::function<Outcome(const std::vector<std::string>&)>& run) {
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) {
      line += "[" + arg + "] ";
    }
    // Names the arguments in every failure of this round; the brackets make blanks inside an
    // argument visible.
    SCOPED_TRACE(line);
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.Output, FailureOutput(c.messages));
    // The invalid baud rate prints four lines for one error.
    int errors = 0;
    // Example: a failed baud conversion followed by the invalid-rate list is five lines, three of
    // them indented, which gives two errors.
    for (const std::string& message : c.messages) {
      errors += message.starts_with("        ") ? 0 : 1;
    }
    EXPECT_EQ(outcome.Errors, errors);
  }
}

// Pins the values used when an option is absent. The stop bits are held as a code, not a number:
// another test shows -S:1 stored as 0 and -S:1,5 as 1.
TEST_F(SettingsValidation, DownloadDefaultsPassSilently) {
  const Outcome o = Download({});
  EXPECT_EQ(o.Errors, 0);
  EXPECT_EQ(o.Output, "");
  EXPECT_EQ(o.General.FileName, hexFile_);
  EXPECT_EQ(o.General.PortName, Port());
  EXPECT_EQ(o.General.BaudRate, 115200);
  EXPECT_EQ(o.General.StopBitsCode, 2);
  EXPECT_EQ(o.General.ConfirmationTimeout, 1500);
  EXPECT_EQ(o.General.BinaryStartAddress, 0);
  EXPECT_EQ(o.General.JumpAddressPresent, 0);
}

TEST_F(SettingsValidation, LineSettingsInBothModes) {
  // Text that does not convert is taken as 0 and still range-checked. So -B:fast gives two errors,
  // as 0 is no listed rate, while -T:1500ms gives one, as 0 is a valid timeout. $2580 is 9600.
  // $FFFFFFFF converts, but reads as -1 and fails the range, whereas the same number in decimal
  // already fails the conversion.
  const std::vector<Case> cases = {
      {{"-B:9600"}, {}},
      {{"-B:$2580"}, {}},
      {{"-B: 921600\t"}, {}},
      {{"-B:110"}, {}},
      {{"-B:9601"}, kBaudInvalid},
      {{"-B:0"}, kBaudInvalid},
      {{"-B:fast"}, Join({kBaudConversion}, kBaudInvalid)},
      {{"-B:"}, Join({kBaudConversion}, kBaudInvalid)},
      {{"-S:1"}, {}},
      {{"-S:1,5"}, {}},
      {{"-S: 2 "}, {}},
      {{"-S:1.5"}, kStopBitsInvalid},
      {{"-S:1 ,5"}, kStopBitsInvalid},
      {{"-S:02"}, kStopBitsInvalid},
      {{"-S:"}, kStopBitsInvalid},
      {{"-T:0"}, {}},
      {{"-T:$7FFFFFFF"}, {}},
      {{"-T:-1"}, {kTimeoutRange}},
      {{"-T:4294967295"}, {kTimeoutConversion}},
      {{"-T:$FFFFFFFF"}, {kTimeoutRange}},
      {{"-T:1500ms"}, {kTimeoutConversion}},
      {{"-C:COM9999"}, {kNoPort}},
      {{"-C:"}, {kNoPort}},
      {{"-C:/dev/pts/ptmx"}, {kNoPort}},  // a device path that is no terminal
  };
  ExpectCases(cases, [this](const std::vector<std::string>& args) { return Download(args); });
  ExpectCases(cases, [this](const std::vector<std::string>& args) { return Command(args); });
}

// Covers the accepted spellings together: $2580 is 2*4096 + 5*256 + 8*16 = 9600, 0x10 is 16, and
// blanks around the rate and the stop bits do no harm.
TEST_F(SettingsValidation, ConvertedLineSettingsAreStored) {
  const Outcome o = Command({"-B: $2580 ", "-S: 1,5 ", "-T:0x10"});
  EXPECT_EQ(o.Errors, 0);
  EXPECT_EQ(o.General.BaudRate, 9600);
  EXPECT_EQ(o.General.StopBitsCode, 1);
  EXPECT_EQ(o.General.ConfirmationTimeout, 16);
  EXPECT_EQ(Command({"-S:1"}).General.StopBitsCode, 0);
  EXPECT_EQ(Command({"-T:-1"}).General.ConfirmationTimeout, -1);  // stored even out of range
}

TEST_F(SettingsValidation, PortNameIsUpperCasedAndTrimmed) {
  std::string lower = Port();
  for (char& c : lower) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const Outcome o = Download({"-C: \t" + lower + " \r\n"});
  EXPECT_EQ(o.Errors, 0);
  EXPECT_EQ(o.General.PortName, Port());

  const Outcome missing = Command({"-C: com9999 "});
  EXPECT_EQ(missing.Errors, 1);
  EXPECT_EQ(missing.General.PortName, "COM9999");  // copied whatever the answer
}

// The range of each numeric option in the table is the one its check
// applies: every bound (or listed value) passes, the values just outside fail.
TEST_F(SettingsValidation, EveryRangeOfTheOptionTableIsTheOneItsCheckApplies) {
  // Each option in a mode that uses it: the command options in command mode,
  // the start address with a raw binary image.
  const auto errorsWith = [this](const OptionRow& row, std::int64_t value) {
    const std::string option = std::string("-") + row.Letter + ":" + std::to_string(value);
    if (row.UsedBy == kUsedByCommand) {
      return Command({option}).Errors;
    }
    if (row.Rule.When == CheckWhen::ForRawImage) {
      return Validate(Mode::Download, {binFile_, "-C:" + Port(), option}).Errors;
    }
    return Download({option}).Errors;
  };
  int checked = 0;
  for (const OptionRow& row : OptionTable()) {
    const AllowedValues& allowed = row.Allowed;
    if (row.Letter == '\0' || !allowed.IsNumeric()) {
      continue;
    }
    SCOPED_TRACE(std::string(1, row.Letter) + ": " + RangeText(row));
    std::vector<std::int64_t> inside = {allowed.Min, allowed.Max};
    std::vector<std::int64_t> outside = {std::int64_t{allowed.Min} - 1, std::int64_t{allowed.Max} + 1};
    if (!allowed.Values.empty()) {
      inside.assign(allowed.Values.begin(), allowed.Values.end());
      outside = {std::int64_t{allowed.Values.front()} - 1, std::int64_t{allowed.Values.back()} + 1};
      for (std::size_t k = 1; k < allowed.Values.size(); ++k) {
        if (allowed.Values[k] - allowed.Values[k - 1] > 1) {
          outside.push_back(allowed.Values[k] - 1);
        }
      }
    }
    for (const std::int64_t value : inside) {
      EXPECT_EQ(errorsWith(row, value), 0) << value;
    }
    for (const std::int64_t value : outside) {
      EXPECT_NE(errorsWith(row, value), 0) << value;
    }
    ++checked;
  }
  EXPECT_GE(checked, 10);  // B T O E R M I X J N, and any option added since
}

// Before each later download of a watch: only local ports can be missing; a
// network port is known only by connecting.
TEST_F(SettingsValidation, WatchLooksOnlyForLocalPorts) {
  EXPECT_FALSE(MissingLocalPort(Port()));
  EXPECT_FALSE(MissingLocalPort("rfc2217://127.0.0.1:1"));
  EXPECT_FALSE(MissingLocalPort(Port() + ",tcp://127.0.0.1:1"));
  // In a mixed list the network entry is passed over and the local one is returned, trimmed and in
  // upper case.
  const std::optional<PortSpec> missing = MissingLocalPort("tcp://127.0.0.1:1, com9999");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Text, "COM9999");
}

// A path is trimmed but not upper-cased, unlike a plain port name. The link gives the terminal a
// name with mixed case, which a wrongly applied conversion would turn into a path that does not
// exist.
TEST_F(SettingsValidation, DevicePathKeepsItsCase) {
  const std::string node = "/dev/pts/" + std::to_string(pty_.Number());
  const std::string link = dir_.File("by-id-Port0");
  ASSERT_EQ(symlink(node.c_str(), link.c_str()), 0);
  const Outcome o = Download({"-C: " + link + "\t"});
  EXPECT_EQ(o.Errors, 0) << o.Output;
  EXPECT_EQ(o.General.PortName, link);

  const Outcome upper = Command({"-C:" + ToUpperAscii(link)});
  EXPECT_EQ(upper.Errors, 1);
  EXPECT_NE(upper.Output.find(kNoPort), std::string::npos) << upper.Output;
  EXPECT_EQ(upper.General.PortName, ToUpperAscii(link)) << "not changed: paths are case-sensitive";
}

TEST_F(SettingsValidation, CommandModeValues) {
  // An empty or unreadable -I or -R gives two errors, since the 0 it is taken as lies outside
  // their ranges; for -X the 0 is allowed, so only the conversion is reported.
  const std::vector<Case> cases = {
      {{"-X:31"}, {}},
      {{"-X:$1F"}, {}},
      {{"-X:0"}, {}},
      {{"-X:32"}, {kRelayRange}},
      {{"-X:-1"}, {kRelayRange}},
      {{"-X:abc"}, {kBankConversion}},  // 0 is a valid relay value
      {{"-I:1"}, {}},
      {{"-I:2"}, {}},
      {{"-I:3"}, {kBankRange}},
      {{"-I:"}, {kBankConversion, kBankRange}},
      {{"-R:10"}, {}},
      {{"-R:500"}, {}},
      {{"-R:9"}, {kResetRange}},
      {{"-R:501"}, {kResetRange}},
      {{"-R:5ms"}, {kResetConversion, kResetRange}},
      // Command mode never looks at the file name, -O, -J, -E, -M or -N.
      {{"no-such-file.bin", "-O:x", "-J:x", "-E:0", "-M:9", "-N:x"}, {}},
  };
  ExpectCases(cases, [this](const std::vector<std::string>& args) { return Command(args); });
  const Outcome o = Command({"-X:$1F", "-I:2", "-R:55"});
  EXPECT_EQ(o.General.RelayValue, 31);
  EXPECT_EQ(o.General.MirrorBank, 2);
  EXPECT_EQ(o.General.ResetTime, 55);
}

TEST_F(SettingsValidation, DownloadModeValues) {
  // A blank -J counts as not given and passes, but -J:start is an error. It reports the conversion
  // alone, as 0 is a valid address. $80000000 is one above the highest address accepted,
  // 0x7FFFFFFF.
  const std::vector<Case> cases = {
      {{"-E:1"}, {}},
      {{"-E:6"}, {}},
      {{"-E:0"}, {kEpromRange}},
      {{"-E:7"}, {kEpromRange}},
      {{"-E:six"}, {kEpromConversion, kEpromRange}},
      {{"-M:2"}, {}},
      {{"-M:0"}, {kBankRange}},
      {{"-M:x"}, {kBankConversion, kBankRange}},
      {{"-N:1"}, {}},
      {{"-N:50"}, {}},
      {{"-N:51"}, {kNopRange}},
      {{"-N:x"}, {kNopConversion, kNopRange}},
      {{"-R:55"}, {}},
      {{"-R:501"}, {kResetRange}},
      {{"-J:$100"}, {}},
      {{"-J:-1"}, {kJumpRange}},
      {{"-J:$80000000"}, {kJumpRange}},
      {{"-J:start"}, {kJumpConversion}},
      {{"-J:"}, {}},
      {{"-J: \t "}, {}},
      // Download mode never looks at -X or -I; -O only for a .bin file.
      {{"-X:99", "-I:7", "-O:abc"}, {}},
  };
  ExpectCases(cases, [this](const std::vector<std::string>& args) { return Download(args); });
}

// The marker, not the address, tells whether a jump was asked for, because 0 is itself a valid
// jump address.
TEST_F(SettingsValidation, JumpAddressSetsItsMarkerOnlyWhenGiven) {
  const Outcome given = Download({"-J: $100 "});
  EXPECT_EQ(given.General.JumpAddressPresent, 6);
  EXPECT_EQ(given.General.JumpAddress, 256);
  const Outcome blank = Download({"-J:  "});
  EXPECT_EQ(blank.General.JumpAddressPresent, 0);
}

TEST_F(SettingsValidation, BinaryStartAddressOnlyForBinFiles) {
  // Builds its own command line, because Download always puts the .hex image first.
  const auto withFile = [this](const std::string& file, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {file, "-C:" + Port()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Validate(Mode::Download, args);
  };
  const std::vector<Case> cases = {
      {{upperBinFile_}, {kBinaryConversion}},  // a .BIN file without -O
      {{binFile_}, {kBinaryConversion}},
      {{binFile_, "-O:"}, {kBinaryConversion}},
      {{binFile_, "-O:0"}, {}},
      {{binFile_, "-O: 5"}, {}},                   // leading blanks are skipped by the conversion
      {{binFile_, "-O:5 "}, {kBinaryConversion}},  // the -O text is not trimmed
      {{binFile_, "-O:$80000000"}, {kBinaryRange}},
      {{hexFile_, "-O:abc"}, {}},
  };
  ExpectCases(cases, [&](const std::vector<std::string>& args) {
    // The first entry of each case is the file and the rest are options, so a case in this table
    // must not have empty args.
    return withFile(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  });
  const Outcome o = withFile(upperBinFile_, {"-O:0x8000"});
  EXPECT_EQ(o.Errors, 0);
  EXPECT_EQ(o.General.BinaryStartAddress, 0x8000);
}

TEST_F(SettingsValidation, FileMustBeARegularFile) {
  const auto withFile = [this](const std::string& file) {
    return Validate(Mode::Download, {file, "-C:" + Port()});
  };
  // Compared in full, which shows that a directory gives the missing-file message and no follow-up
  // error.
  EXPECT_EQ(withFile(directory_).Output, FailureOutput({kNoFile}));
  EXPECT_EQ(withFile(dir_.File("missing.hex")).Errors, 1);
  EXPECT_EQ(withFile("/dev/null").Errors, 1);
  EXPECT_EQ(withFile("").Errors, 1);

  const Outcome trimmed = withFile("\t " + hexFile_ + " \n");
  EXPECT_EQ(trimmed.Errors, 0);
  EXPECT_EQ(trimmed.General.FileName, hexFile_);

  const Outcome missing = withFile(" missing.hex ");
  EXPECT_EQ(missing.General.FileName, "missing.hex");  // copied whatever the outcome
}

// A name is tried as typed first and trimmed only if no such file exists. With both "fw.hex" and
// "fw.hex " present, each finds itself, while the name with two blanks falls back to "fw.hex".
TEST_F(SettingsValidation, FileOfExactlyTheGivenNameComesBeforeTheTrimmedName) {
  const std::string exact = dir_.File("fw.hex ");
  test::WriteFileBytes(dir_.File("fw.hex"), ":00000001FF\n");
  test::WriteFileBytes(exact, ":00000001FF\n");
  const auto withFile = [this](const std::string& file) {
    return Validate(Mode::Download, {file, "-C:" + Port()});
  };
  const Outcome spaced = withFile(exact);
  EXPECT_EQ(spaced.Errors, 0);
  EXPECT_EQ(spaced.General.FileName, exact);
  EXPECT_EQ(withFile(dir_.File("fw.hex")).General.FileName, dir_.File("fw.hex"));
  EXPECT_EQ(withFile(dir_.File("fw.hex  ")).General.FileName, dir_.File("fw.hex"))
      << "no file of that name: trimmed";

  // The format still follows the extension without the blank.
  test::WriteFileBytes(dir_.File("fw.bin "), "\x01");
  EXPECT_EQ(withFile(dir_.File("fw.bin ")).Output, FailureOutput({kBinaryConversion}));
}

TEST_F(SettingsValidation, SeveralFaultsInStepOrderWithOneHelpText) {
  const Outcome download = Validate(
      Mode::Download, {dir_.File("missing.bin"), "-C:NOPE", "-B:fast", "-S:1.5", "-T:-1", "-O:x",
                       "-J:-5", "-E:0", "-M:3", "-N:abc", "-R:5", "-X:99", "-I:9"});
  // The single case has empty args and a runner that returns the outcome already computed, just to
  // reuse the comparison and the error count.
  ExpectCases(
      {{{},
        Join(Join({kNoFile, kNoPort, kBaudConversion}, kBaudInvalid),
             Join(kStopBitsInvalid, {kTimeoutRange, kBinaryConversion, kJumpRange, kEpromRange,
                                     kBankRange, kNopConversion, kNopRange, kResetRange}))}},
      [&](const std::vector<std::string>&) { return download; });
  // Eleven options or names are at fault, and -B and -N each add a conversion error to their range
  // error, which makes 13; -X and -I are ignored in this mode. The literal also cross-checks the
  // count ExpectCases derives.
  EXPECT_EQ(download.Errors, 13);

  const Outcome command =
      Validate(Mode::Command, {"-C:NOPE", "-Z", "-B:1", "-S:3", "-T:x", "-X:32", "-I:0", "-R:x"});
  ExpectCases({{{},
                Join(Join({kNoPort}, kBaudInvalid),
                     Join(kStopBitsInvalid, {kTimeoutConversion, kRelayRange, kBankRange,
                                             kResetConversion, kResetRange}))}},
              [&](const std::vector<std::string>&) { return command; });
  EXPECT_EQ(command.Errors, 8);
}

TEST_F(SettingsValidation, SettingsStartFromTheMarkersAlone) {
  CommandLine line;
  line.Texts.PortName = Port();
  line.Markers.FileName = "stale.hex";
  line.Markers.BinaryStartAddress = 7;
  line.Markers.JumpAddress = 9;
  line.Markers.ResetEmulatorPresent = kResetEmulatorPresent;
  test::RecordingSink out;
  const ValidatedSettings checked = ValidateCommandSettings(line);
  out.Render(checked.Said);
  EXPECT_EQ(out.Report(), "");
  EXPECT_EQ(checked.ErrorCount, 0);
  EXPECT_EQ(checked.Settings.FileName, "");
  EXPECT_EQ(checked.Settings.BinaryStartAddress, 0);
  EXPECT_EQ(checked.Settings.JumpAddress, 0);
  EXPECT_EQ(checked.Settings.ResetEmulatorPresent, kResetEmulatorPresent);
}

// Beside the boxed message, which the box may cut, each failed check says on
// stderr what was typed, what was wrong and which values are allowed.
TEST_F(SettingsValidation, EachFailureIsOneDiagnosticWithItsRange) {
  struct DiagnosticCase {
    Mode Where;
    std::vector<std::string> Args;
    Lines Diagnostics;
    // Set only where the boxed error count differs from the number of diagnostics, as for -E:six
    // with two errors and one line.
    int Errors = 0;  // 0: one a diagnostic
  };
  // The option is quoted as typed, blanks included. The "read as" note shows the converted value
  // where the spelling hides it: $20 is 32, one above the relay limit of 31.
  const std::vector<DiagnosticCase> cases = {
      {Mode::Command, {"-I:3"}, {"-I:3: the mirror bank must be 1 or 2"}},
      {Mode::Command, {"-X:$20"}, {"-X:$20: the relay test value must be 0 to 31 (read as 32)"}},
      {Mode::Download,
       {"-E:six"},
       // One line says it all; the range check of the 0 it is taken as is
       // boxed and counted, but not said again.
       {"-E:six: the EPROM type is not a number (decimal, or hexadecimal after 0x, x or $); it "
        "must be 1 to 6"},
       2},
      {Mode::Download,
       {"--lane=1"},
       {"--lane=1: a byte lane needs the number of lanes: give --lanes=2 or --lanes=4 with it"}},
      {Mode::Download,
       {"-T:$FFFFFFFF"},
       {"-T:$FFFFFFFF: the confirmation timeout in ms must be 0 to 2147483647 (read as -1)"}},
      {Mode::Download, {"-R: 501"}, {"-R: 501: the reset time in ms must be 10 to 500"}},
      {Mode::Download,
       {"-B:9601"},
       {"-B:9601: the bit rate must be 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, "
        "38400, 57600, 115200, 128000, 230400, 256000, 460800 or 921600"}},
      {Mode::Download,
       {"-S:1.5"},
       {"-S:1.5: the stop bits must be 1, 1,5 or 2 (1,5 with a comma)"}},
      {Mode::Download,
       {"-J:-5", "-N:51"},
       {"-J:-5: the jump address must be 0 to 0x7FFFFFFF",
        "-N:51: the NOP count must be 1 to 50"}},
  };
  for (const DiagnosticCase& c : cases) {
    const Outcome o = c.Where == Mode::Download ? Download(c.Args) : Command(c.Args);
    EXPECT_EQ(o.Diagnostics, c.Diagnostics) << c.Args[0];
    EXPECT_EQ(o.Errors, c.Errors != 0 ? c.Errors : static_cast<int>(c.Diagnostics.size()))
        << c.Args[0];
  }
  // The hint for a missing file and the refusal of a port list in command
  // mode name the port that was typed.
  const Outcome noName = Validate(Mode::Download, {"-C:" + Port()});
  EXPECT_EQ(noName.Diagnostics,
            Lines{"no image file given: name it first, e.g. rompush fw.hex -C:" + Port()});
  // Both entries name an existing port, so the refusal can only be about giving a list.
  const std::string list = Port() + "," + Port();
  const Outcome commandList = Validate(Mode::Command, {"-C:" + list, "-X:5"});
  EXPECT_EQ(commandList.Errors, 1);
  EXPECT_EQ(commandList.Diagnostics,
            Lines{"-C:" + list +
                  ": commands go to one emulator: name one port (a list of ports is for a "
                  "download, one port per byte lane with --lanes=N)"});
  const Outcome noStart = Validate(Mode::Download, {binFile_, "-C:" + Port()});
  EXPECT_EQ(noStart.Diagnostics,
            Lines{"-O: the start address of a binary image is missing: give it as -O:ADDR "
                  "(0 to 0x7FFFFFFF)"});
  const Outcome noFile = Validate(Mode::Download, {directory_, "-C:" + Port()});
  EXPECT_EQ(noFile.Diagnostics,
            Lines{directory_ + " is a directory, not a regular file: an image must be a regular file"});
  const Outcome missing = Validate(Mode::Download, {directory_ + "/absent.hex", "-C:" + Port()});
  EXPECT_EQ(missing.Diagnostics,
            Lines{directory_ + "/absent.hex: no such file, or not a regular file"});
}

}  // namespace
}  // namespace rompush

namespace rompush {
namespace {

// The TLS files reach the line settings; a certificate needs its key; given
// where no port has TLS, they are named as ignored; a file that is missing,
// no regular file (it would block the connection), too big or a key with a
// passphrase is refused before anything is connected.
TEST(TlsFileOptions, ReachTheLineSettingsOrAreNamed) {
  const test::TempDir dir;
  const std::string ca = dir.File("ca.pem");
  const std::string cert = dir.File("me.crt");
  const std::string key = dir.File("me.key");
  const std::string locked = dir.File("locked.key");
  const std::string fifo = dir.File("fifo.pem");
  const std::string big = dir.File("big.pem");
  test::WriteFileBytes(ca, "-----BEGIN CERTIFICATE-----\n");
  test::WriteFileBytes(cert, "-----BEGIN CERTIFICATE-----\n");
  test::WriteFileBytes(key, "-----BEGIN PRIVATE KEY-----\n");
  test::WriteFileBytes(locked, "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIF\n");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  test::WriteFileBytes(big, "");
  std::filesystem::resize_file(big, (4u << 20) + 1);  // one byte beyond the bound, a sparse file
  struct TlsCase {
    std::vector<std::string> Args;
    int Errors;
    std::string Diagnostic;  // a part of the one diagnostic; empty: none
  };
  const TlsCase cases[] = {
      {{"-C:rfc2217+tls://127.0.0.1:1", "--tls-ca", ca, "--tls-cert=" + cert, "--tls-key", key},
       0, ""},
      {{"-C:tls://[::1]:1", "--tls-cert", cert}, 1,
       "--tls-cert " + cert + ": a client certificate needs its key (--tls-key FILE)"},
      {{"-C:tls://[::1]:1", "--tls-key", key}, 1,
       "--tls-key " + key + ": a key needs its certificate (--tls-cert FILE)"},
      {{"-C:rfc2217://127.0.0.1:1", "--tls-ca", dir.File("absent.pem"), "--tls-key", locked,
        "--tls-cert", fifo},
       0, "--tls-ca, --tls-cert, --tls-key: ignored, no port is a TLS port"},
      {{"-C:tls://127.0.0.1:1", "--tls-ca", dir.File("absent.pem")}, 1,
       "the CA file " + dir.File("absent.pem") + " (--tls-ca): no such file"},
      {{"-C:tls://127.0.0.1:1", "--tls-ca", fifo}, 1,
       "the CA file " + fifo + " (--tls-ca) is a FIFO, not a regular file"},
      {{"-C:tls://127.0.0.1:1", "--tls-ca", big}, 1,
       "the CA file " + big + " (--tls-ca) is 4194305 bytes, more than the 4 MiB such a file "
       "may have"},
      {{"-C:tls://127.0.0.1:1", "--tls-cert", cert, "--tls-key", locked}, 1,
       "the key " + locked + " (--tls-key) is protected by a passphrase, which rompush does not "
       "ask for"},
  };
  for (const TlsCase& c : cases) {
    std::vector<const char*> argv = {"rompush", "-X:5"};
    for (const std::string& arg : c.Args) {
      argv.push_back(arg.c_str());
    }
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1] + " " + c.Args.back());
    const CommandLine line = ScanCommandLine(static_cast<int>(argv.size()), argv.data());
    const ValidatedSettings checked = ValidateCommandSettings(line);
    test::RecordingSink out;
    out.Render(checked.Said);
    EXPECT_EQ(checked.ErrorCount, c.Errors) << out.Report();
    const Lines diagnostics = out.Diagnostics();
    if (c.Diagnostic.empty()) {
      EXPECT_TRUE(diagnostics.empty()) << diagnostics.front();
      EXPECT_EQ(checked.Line.Tls.CaFile, ca);
      EXPECT_EQ(checked.Line.Tls.CertFile, cert);
      EXPECT_EQ(checked.Line.Tls.KeyFile, key);
    } else {
      ASSERT_EQ(diagnostics.size(), 1u);
      EXPECT_NE(diagnostics[0].find(c.Diagnostic), std::string::npos) << diagnostics[0];
    }
  }
}
}  // namespace
}  // namespace rompush
