/*
 * Checks how ScanCommandLine sorts arguments into value texts, presence markers, long options and
 * a help flag. Scan builds an argument vector, runs the scanner and gathers the result in a
 * Scanned, which the tests compare with default-constructed parameters to catch side effects as
 * well as missing ones. Values are expected as the raw text typed, without conversion or trimming.
 * A marker that is set holds a number specific to its option, not just 1, so the tests check the
 * exact number.
 */
#include "cli/option_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/params.h"

namespace rompush {
namespace {

// A default-constructed Scanned also serves as the baseline for an argument that changes nothing.
struct Scanned {
  bool Help = false;
  MainParams Main;
  GeneralParams General;
  LongOptions Long;
};

// Puts the program name at index 0, so the arguments under test start at index 1 as they do in
// main. The pointers borrow from args, which outlives the scan.
Scanned Scan(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"rompush"};
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
  }
  CommandLine line = ScanCommandLine(static_cast<int>(argv.size()), argv.data());
  return {line.HelpRequested, line.Texts, line.Markers, line.Long};
}

// Flattens the texts so that one comparison covers them together and prints them on failure. A
// field left out of this list escapes the checks for unwanted changes.
std::vector<std::string> Texts(const MainParams& m) {
  return {m.FileName,           m.PortName,    m.BaudRate,  m.StopBits, m.ConfirmationTimeout,
          m.BinaryStartAddress, m.JumpAddress, m.EpromType, m.SramBank, m.MirrorBank,
          m.ResetTime,          m.NopCount,    m.RelayValue};
}

// The same for the markers. The order is free, since both sides of a comparison pass through this
// function.
std::vector<int> Markers(const GeneralParams& g) {
  return {g.NopCountPresent, g.ResetTimePresent,   g.SramBankPresent, g.EpromTypePresent,
          g.LogfilePresent,  g.JumpAddressPresent, g.VerifyPresent,   g.MirrorBankPresent,
          g.FileNamePresent, g.PortPresent,        g.RelayPresent,    g.ResetEmulatorPresent,
          g.WritePresent};
}

// Nothing changes: texts keep their initial values, no marker is set.
void ExpectUntouched(const Scanned& s, const std::string& what) {
  EXPECT_FALSE(s.Help) << what;
  EXPECT_EQ(Texts(s.Main), Texts(MainParams{})) << what;
  EXPECT_EQ(Markers(s.General), Markers(GeneralParams{})) << what;
}

TEST(OptionScanner, ValueOptionsFillTheirTextAndMarker) {
  struct Case {
    std::string arg;
    std::string MainParams::*text;
    int GeneralParams::*marker;  // nullptr: the option has no marker
    int markerValue;
  };
  // Pointers to members let one loop check every option. -J has no marker in this table, so
  // JumpAddressPresent must keep its default even when a jump address is given.
  const Case cases[] = {
      {"-B:9600", &MainParams::BaudRate, nullptr, 0},
      {"-C:COM1", &MainParams::PortName, &GeneralParams::PortPresent, 11},
      {"-E:6", &MainParams::EpromType, &GeneralParams::EpromTypePresent, 4},
      {"-I:2", &MainParams::MirrorBank, &GeneralParams::MirrorBankPresent, 9},
      {"-J:$100", &MainParams::JumpAddress, nullptr, 0},
      {"-M:1", &MainParams::SramBank, &GeneralParams::SramBankPresent, 3},
      {"-N:7", &MainParams::NopCount, &GeneralParams::NopCountPresent, 1},
      {"-O:0x8000", &MainParams::BinaryStartAddress, nullptr, 0},
      {"-R:55", &MainParams::ResetTime, &GeneralParams::ResetTimePresent, 2},
      {"-S:1,5", &MainParams::StopBits, nullptr, 0},
      {"-T:0", &MainParams::ConfirmationTimeout, nullptr, 0},
      {"-X:31", &MainParams::RelayValue, &GeneralParams::RelayPresent, 12},
  };
  for (const Case& c : cases) {
    const std::string value = c.arg.substr(3);
    // Four spellings of each option: for -B:9600 also /B:9600, \B:9600 and -b:9600. Adding 32
    // turns an ASCII capital into its small letter, 'B' (66) into 'b' (98).
    for (const std::string& arg :
         {c.arg, "/" + c.arg.substr(1), "\\" + c.arg.substr(1),
          "-" + std::string(1, static_cast<char>(c.arg[1] + 32)) + ":" + value}) {
      const Scanned s = Scan({arg});
      SCOPED_TRACE(arg);
      EXPECT_FALSE(s.Help);
      EXPECT_EQ(s.Main.*c.text, value);
      // Everything else stays as it was.
      Scanned expected;
      expected.Main.*c.text = value;
      if (c.marker != nullptr) {
        expected.General.*c.marker = c.markerValue;
      }
      // Comparing the full lists also catches a value that lands in a second field.
      EXPECT_EQ(Texts(s.Main), Texts(expected.Main));
      EXPECT_EQ(Markers(s.General), Markers(expected.General));
    }
  }
}

TEST(OptionScanner, SwitchesLookOnlyAtTheLetterAfterThePrefix) {
  const Scanned s = Scan({"-Verify", "-Zap", "/L", "\\w"});
  EXPECT_FALSE(s.Help);
  EXPECT_EQ(s.General.VerifyPresent, 8);
  EXPECT_EQ(s.General.ResetEmulatorPresent, 14);
  EXPECT_EQ(s.General.LogfilePresent, 7);
  EXPECT_EQ(s.General.WritePresent, 15);
  EXPECT_EQ(Texts(s.Main), Texts(MainParams{}));
}

TEST(OptionScanner, HelpSwitchStillScansEveryArgument) {
  // The last spelling shows that text after the question mark is ignored, as with other switches,
  // unless it starts with a colon.
  for (const std::string help : {"-?", "/?", "\\?", "-?x"}) {
    const Scanned s = Scan({"-C:COM1", help, "image.hex", "-Z"});
    EXPECT_TRUE(s.Help) << help;
    EXPECT_EQ(s.Main.PortName, "COM1");
    EXPECT_EQ(s.Main.FileName, "image.hex");
    EXPECT_EQ(s.General.ResetEmulatorPresent, 14);
  }
  // "-?:" carries a value and is not the help switch.
  ExpectUntouched(Scan({"-?:"}), "-?:");
  ExpectUntouched(Scan({"-?:yes"}), "-?:yes");
}

TEST(OptionScanner, IgnoresMalformedAndUnknownOptions) {
  // Covers value letters without a colon, switches with one, unknown letters, bare prefixes and
  // bytes outside ASCII. None of them may fall back to being the file name.
  for (const std::string arg : {"-", "\\", "-C", "-CCOM1", "-A", "-Q", "-Q:1", "-a:1", "-L:1",
                                "-V:1", "--", "-:", "-\xC3\x9F", "-\xFF:abc", "/x", "/a:b"}) {
    ExpectUntouched(Scan({arg}), arg);
  }
}

// The marker tells an option given with an empty value from one not given at all.
TEST(OptionScanner, EmptyValueStillSetsTheMarker) {
  const Scanned s = Scan({"-C:"});
  EXPECT_EQ(s.General.PortPresent, 11);
  EXPECT_EQ(s.Main.PortName, "");
}

TEST(OptionScanner, ValueKeepsEverythingAfterTheFirstColon) {
  EXPECT_EQ(Scan({"-J: a:b "}).Main.JumpAddress, " a:b ");
}

TEST(OptionScanner, LaterArgumentsReplaceEarlierOnes) {
  const Scanned s = Scan({"first.hex", "-B:300", "second.bin", "-B:600", "-C:COM1", "-C:COM2"});
  EXPECT_EQ(s.Main.FileName, "second.bin");
  EXPECT_EQ(s.Main.BaudRate, "600");
  EXPECT_EQ(s.Main.PortName, "COM2");
  EXPECT_EQ(s.General.FileNamePresent, 10);
  EXPECT_EQ(s.General.PortPresent, 11);
}

// Lets absolute paths through as file names: /ab has three characters and no colon in third place,
// so it is a file, while /V and /C: are options. A path of two characters, such as /x, therefore
// counts as an option.
TEST(OptionScanner, SlashStartsAnOptionOnlyForTwoCharactersOrAColonThird) {
  struct Case {
    std::string arg;
    bool isFileName;
  };
  const Case cases[] = {
      {"/home/me/fw.hex", true},
      {"/tmp", true},
      {"/", true},  // the root directory, not a prefix alone
      {"/ab", true},
      {"/V", false},
      {"/c:com2", false},
      {"/C:", false},
  };
  for (const Case& c : cases) {
    const Scanned s = Scan({c.arg});
    EXPECT_EQ(s.General.FileNamePresent, c.isFileName ? 10 : 0) << c.arg;
    EXPECT_EQ(s.Main.FileName, c.isFileName ? c.arg : "") << c.arg;
  }
  EXPECT_EQ(Scan({"/c:com2"}).Main.PortName, "com2");
  EXPECT_EQ(Scan({"/V"}).General.VerifyPresent, 8);
}

TEST(OptionScanner, AnyArgumentWithoutPrefixIsTheFileNameAsItIs) {
  const std::string huge(1 << 20, 'a');
  const std::string bytes = "\xFF\xFE\x80 image \xC3.hex";
  // The empty string still sets the file name marker, and the blank before -C:COM1 is not skipped,
  // so that argument is no option.
  for (const std::string& arg : {std::string(), std::string(" -C:COM1"), huge, bytes}) {
    const Scanned s = Scan({arg});
    EXPECT_EQ(s.Main.FileName, arg);
    EXPECT_EQ(s.General.FileNamePresent, 10);
    EXPECT_EQ(s.General.PortPresent, 0);
  }
}

TEST(OptionScanner, OptionsWithHugeValuesAreKeptWhole) {
  // 1 << 20 is 1,048,576 characters, which would expose any fixed buffer or length limit.
  const std::string value(1 << 20, '9');
  EXPECT_EQ(Scan({"-B:" + value}).Main.BaudRate, value);
}

TEST(OptionScanner, NullArgumentsAreSkipped) {
  // The null at index 1 must not end the scan, or -V behind it would be missed.
  const char* argv[] = {"rompush", nullptr, "-V", nullptr};
  const CommandLine line = ScanCommandLine(4, argv);
  EXPECT_FALSE(line.HelpRequested);
  EXPECT_EQ(line.Markers.VerifyPresent, 8);
  // With a count of 0 the array pointer may be null and must not be read.
  EXPECT_FALSE(ScanCommandLine(0, nullptr).HelpRequested);
}

TEST(LongOptions, HelpAndVersionBesideShortOptions) {
  const Scanned s = Scan({"fw.hex", "--version", "-E:6", "--help"});
  EXPECT_TRUE(s.Long.Version);
  EXPECT_TRUE(s.Long.Help);
  EXPECT_FALSE(s.Help);  // only -? sets the scanner's own help switch
  EXPECT_EQ(s.Main.FileName, "fw.hex");
  EXPECT_EQ(s.Main.EpromType, "6");
  EXPECT_TRUE(s.Long.Unknown.empty());
}

// Long names must match exactly, including case, unlike the short letters. --version=2 is unknown
// because --version takes no value. The unknown ones are kept in the order typed.
TEST(LongOptions, UnknownOrMalformedAreKeptAsTypedAndChangeNothing) {
  const Scanned s = Scan({"--verbose", "--version=2", "--", "fw.hex", "--HELP"});
  EXPECT_FALSE(s.Long.Version);
  EXPECT_FALSE(s.Long.Help);
  EXPECT_EQ(s.Long.Unknown, (std::vector<std::string>{"--verbose", "--version=2", "--HELP"}));
  EXPECT_EQ(s.Main.FileName, "fw.hex");  // "--" alone is an ignored switch, as before
}

}  // namespace
}  // namespace rompush
