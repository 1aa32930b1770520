/*
 * Runs RunCommandSequence against a scripted emulator on a fake serial line and compares the
 * outcome, the rendered report and the bytes written. A test sets up params_ and the answers
 * first, then calls RunSequence, which turns params_ into settings, opens a link on the line and
 * renders what was said; the recorded calls on line_ are read afterwards. The expected reports are
 * put together from shared pieces, so a change in the wording of one step shows up in several
 * tests.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "cli/params.h"
#include "emulator/command_sequence.h"
#include "link/emulator_link.h"
#include "scripted_emulator.h"
#include "support/fake_serial_port.h"
#include "support/link_outcome_printer.h"
#include "support/platform_expectations.h"
#include "support/recording_sink.h"
#include "support/report_text.h"

namespace rompush {
namespace {

using test::Box;
using test::Chars;
using test::FakeCallKind;
using test::FakeRead;
using test::FakeSerialLine;
using test::kStar;
using test::ScriptedEmulator;

// These strings are built in the order they are defined, so kAllLines further down has to stay
// below the pieces it joins.
const std::string kFirmwareBlock = kStar + Box("Emulator Firmware Information") +
                                   Box("Emulator: VRX2") + Box("Date: Jan 01 2024") +
                                   Box("Time: 12:34:56") + Box("Version: V01.02.3") + kStar;
const std::string kStatusLine = Box("Status - Ready, bank 1");
const std::string kSendOk = Box("Send Command ok");

// -C:COM3 -B:9600 -S:1 -T:700 as validation derives them.
ValidatedSettings BaseParams() {
  // Baud rate, stop bits and timeout stand twice, raw in Settings and derived in Line, and have to
  // agree. The raw stop bits code is 0 for one stop bit, not 1.
  ValidatedSettings checked;
  GeneralParams& p = checked.Settings;
  p.PortName = "COM3";
  p.PortPresent = kPortPresent;
  p.BaudRate = 9600;
  p.StopBitsCode = 0;
  p.ConfirmationTimeout = 700;
  checked.Ports = {test::PortNamed("COM3")};
  checked.Line = {9600, StopBits::One, 700};
  return checked;
}

// -X:7 -I:2 -R:500
ValidatedSettings AllCommands() {
  ValidatedSettings checked = BaseParams();
  GeneralParams& p = checked.Settings;
  p.RelayValue = 7;
  p.RelayPresent = kRelayPresent;
  p.MirrorBank = 2;
  p.MirrorBankPresent = kMirrorBankPresent;
  p.ResetTime = 500;
  p.ResetTimePresent = kResetTimePresent;
  return checked;
}

class CommandSequence : public testing::Test {
 protected:
  struct Run {
    LinkOutcome Result;
    std::string Out;
  };

  // The settings are taken from params_ at the moment of the call, so a test has to change params_
  // before it. The link is local: when the caller looks at line_, the link is already destroyed,
  // and what it did is still recorded there.
  Run RunSequence() {
    const CommandSettings settings = CommandSettingsFrom(params_);
    EmulatorLink link(settings.Port, settings.Line, line_->MakePort());
    test::RecordingSink out;
    Transcript said;
    const SequenceOutcome outcome = RunCommandSequence(link, settings, said);
    out.Render(said);
    return {outcome.Link, out.Report()};
  }

  std::vector<std::string> Writes() const {
    std::vector<std::string> writes;
    for (const test::FakeCall& call : line_->CallsOf(FakeCallKind::Write)) {
      writes.push_back(call.Bytes);
    }
    return writes;
  }

  // Both are replaced together, because the emulator answers on the line it was built with; an old
  // one would not serve the new line. params_ stays as it is, so a loop that needs other options
  // sets them itself.
  void Reset() {
    line_ = std::make_shared<FakeSerialLine>();
    emulator_ = std::make_unique<ScriptedEmulator>(line_);
  }

  // Holds for runs whose open succeeded. The counts catch a second open or close, which the closed
  // state at the end would not show.
  void ExpectClosedOnce() const {
    EXPECT_FALSE(line_->IsOpen());
    EXPECT_EQ(line_->CallsOf(FakeCallKind::Open).size(), 1u);
    EXPECT_EQ(line_->CallsOf(FakeCallKind::Close).size(), 1u);
  }

  // Declared before emulator_, whose initialiser uses it: members are initialised in the order of
  // their declaration.
  std::shared_ptr<FakeSerialLine> line_ = std::make_shared<FakeSerialLine>();
  std::unique_ptr<ScriptedEmulator> emulator_ = std::make_unique<ScriptedEmulator>(line_);
  ValidatedSettings params_ = AllCommands();
};

// One character per write. D, 2 and U fetch firmware data and status; then come relay 7 as two
// digits (X07), bank 2 as one (I2) and 500 ms as four hex digits (500 = 0x01F4, so R01F4). The
// fault test below relies on these positions.
const std::vector<std::string> kAllWrites = {"D", "2", "U", "X", "0", "7", "I",
                                             "2", "R", "0", "1", "F", "4"};
const std::string kAllLines = kFirmwareBlock + kStatusLine + Box("Test Relais ok") +
                              Box("VRX-SRAM 64KB..128KB aktiv") +
                              Box("Target RESET aktiv, Resettime: 500 ms");

TEST_F(CommandSequence, Vrx2GetsRelayBankAndResetTimeInOrder) {
  const Run run = RunSequence();
  EXPECT_EQ(run.Result, COMPORT_OK);
  EXPECT_EQ(run.Out, kAllLines + kSendOk + kStar);
  EXPECT_EQ(Writes(), kAllWrites);
  ExpectClosedOnce();
  const std::vector<test::FakeCall> opens = line_->CallsOf(FakeCallKind::Open);
  EXPECT_EQ(opens[0].Device, test::ComDevice(3));
  EXPECT_EQ(opens[0].Settings.BitRate, 9600);
  EXPECT_EQ(opens[0].Settings.Stop, StopBits::One);
  // A read may use the confirmation timeout from the settings or 100 ms; a third value would mean
  // a timeout that ignores both.
  for (const test::FakeCall& read : line_->CallsOf(FakeCallKind::Read)) {
    EXPECT_TRUE(read.TimeoutMs == 700 || read.TimeoutMs == 100) << read.TimeoutMs;
  }
}

TEST_F(CommandSequence, EachCommandAloneAndItsArgumentForms) {
  struct Case {
    const char* name;
    int relay, bank, resetTime;  // -1: option absent
    std::vector<std::string> writes;
    std::string lines;
  };
  // The forms differ in base: relay 31 goes out as decimal "31" (hex would be 1F), while a reset
  // time of 10 goes out as hex "000A". The report shows the time in decimal.
  const Case cases[] = {
      {"X00", 0, -1, -1, Chars("X00"), Box("Test Relais ok")},
      {"X31", 31, -1, -1, Chars("X31"), Box("Test Relais ok")},
      {"I1", -1, 1, -1, Chars("I1"), Box("VRX-SRAM 0..64KB aktiv")},
      {"R000A", -1, -1, 10, Chars("R000A"), Box("Target RESET aktiv, Resettime: 10 ms")},
      {"R0032", -1, -1, 50, Chars("R0032"), Box("Target RESET aktiv, Resettime: 50 ms")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    params_ = BaseParams();
    // Absence is -1 and not 0, since relay value 0 is a valid argument (X00).
    if (c.relay >= 0) {
      params_.Settings.RelayValue = c.relay;
      params_.Settings.RelayPresent = kRelayPresent;
    }
    if (c.bank >= 0) {
      params_.Settings.MirrorBank = c.bank;
      params_.Settings.MirrorBankPresent = kMirrorBankPresent;
    }
    if (c.resetTime >= 0) {
      params_.Settings.ResetTime = c.resetTime;
      params_.Settings.ResetTimePresent = kResetTimePresent;
    }
    const Run run = RunSequence();
    // These three are sent whatever the options are, so each case lists just what follows them.
    std::vector<std::string> writes = {"D", "2", "U"};
    writes.insert(writes.end(), c.writes.begin(), c.writes.end());
    EXPECT_EQ(run.Result, COMPORT_OK);
    EXPECT_EQ(Writes(), writes);
    EXPECT_EQ(run.Out, kFirmwareBlock + kStatusLine + c.lines + kSendOk + kStar);
  }
}

TEST_F(CommandSequence, OtherModelsGetNothingAfterTheStatus) {
  // The answer has no separators: the report takes 4 characters for the model, 11 for the date, 8
  // for the time and the rest as version. The model differs from VRX2 in case alone, which is
  // enough for the relay, bank and reset time to be left out although params_ asks for all three.
  // The run still counts as a success. The empty status answer leaves the bare "Status - " label
  // in the report.
  emulator_->FirmwareAnswer = "vrx2Jan 01 202412:34:56V01.02.3\r";
  emulator_->StatusAnswer = "\r";
  const Run run = RunSequence();
  EXPECT_EQ(run.Result, COMPORT_OK);
  EXPECT_EQ(run.Out, kStar + Box("Emulator Firmware Information") + Box("Emulator: vrx2") +
                         Box("Date: Jan 01 2024") + Box("Time: 12:34:56") +
                         Box("Version: V01.02.3") + kStar + Box("Status - ") + kSendOk + kStar);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"D", "2", "U"}));
  ExpectClosedOnce();
}

TEST_F(CommandSequence, LongStatusIsCutByTheBox) {
  params_ = BaseParams();
  params_.Settings.RelayPresent = kRelayPresent;
  emulator_->StatusAnswer = std::string(70, 's') + "\r";
  const Run run = RunSequence();
  // The label takes 9 characters and 62 of the 70 status characters remain, so 71 characters of
  // text fit in the box.
  EXPECT_NE(run.Out.find(Box("Status - " + std::string(62, 's'))), std::string::npos);
}

TEST_F(CommandSequence, ResetBranchSendsOnlyThePulse) {
  // Added to the options of AllCommands, so the test also shows that the reset takes precedence:
  // relay, bank and reset time are set, yet nothing is written and no firmware or status is asked
  // for.
  params_.Settings.ResetEmulatorPresent = kResetEmulatorPresent;
  const Run run = RunSequence();
  EXPECT_EQ(run.Result, COMPORT_OK);
  EXPECT_EQ(run.Out, kSendOk + Box("Reset Emulator ok") + kStar);
  EXPECT_EQ(line_->Transcript(), (std::vector<std::string>{"open(" + test::ComDevice(3) + ")",
                                                           "dtr(0)", "dtr(1)", "close"}));
  const std::vector<test::FakeCall> dtr = line_->CallsOf(FakeCallKind::SetDtr);
  // DTR has to stay at 0 for at least 50 ms. This is a lower bound, so a slower machine does not
  // break the test.
  EXPECT_GE(dtr[1].Time - dtr[0].Time, std::chrono::milliseconds(50));
}

TEST_F(CommandSequence, ResetOnAPortWithoutDtrReportsTheSystemError) {
  params_.Settings.ResetEmulatorPresent = kResetEmulatorPresent;
  line_->FailEverySetDtr(ENOTTY);
  const Run run = RunSequence();
  EXPECT_EQ(run.Result, LinkOutcome::FromSystemError(ENOTTY));
  EXPECT_EQ(run.Out, Box("Error WIN: [25] - " + SystemErrorText(ENOTTY)) + kStar);
  // Checks the start of the line literally, without the Box helper, so that a mistake in the
  // helper cannot hide a wrong number or border. 25 is ENOTTY on Linux.
  EXPECT_EQ(run.Out.rfind("* Error WIN: [25] - ", 0), 0u) << run.Out;
  EXPECT_TRUE(Writes().empty());
  ExpectClosedOnce();
}

TEST_F(CommandSequence, OpenFailure) {
  line_->FailNextOpen(EACCES);
  const Run run = RunSequence();
  // A refused open is reported with the link's own code, not as system error EACCES, unlike the
  // DTR failure above. The closing star line is printed all the same.
  EXPECT_EQ(run.Result, COMPORT_OPEN_FAILED);
  EXPECT_EQ(run.Out, Box("Error COMPORT: [0x60200201] - Failure open COM-Port.") + kStar);
  EXPECT_TRUE(Writes().empty());
  EXPECT_FALSE(line_->IsOpen());
}

// Every write fails in turn: the run stops there, with the lines of the steps
// before, the report line and the star line; nothing later is sent.
TEST_F(CommandSequence, EveryFailingExchangeEndsTheRun) {
  struct Fault {
    const char* name;
    FakeRead answer;
    LinkOutcome result;
    std::string report;
  };
  const std::vector<Fault> confirmationFaults = {
      {"NACK", FakeRead::Byte(test::kNackByte), COMPORT_NACK,
       "Error COMPORT: [0x60200211] - Receive NACK."},
      {"other", FakeRead::Byte('A'), COMPORT_OTHER_CHAR,
       "Error COMPORT: [0x60200212] - Receive other character as ACK/NACK."},
      {"silence", FakeRead::Timeout(), COMPORT_ACK_TIMEOUT,
       "Error COMPORT: [0x60200210] - Timeout while receive ACK/NACK."},
      {"hang-up", FakeRead::Failure(EIO), LinkOutcome::FromSystemError(EIO),
       "Error WIN: [5] - " + test::TextOfSystemError5()},
  };
  // Queries are answered with text instead of ACK or NACK, so they have a result of their own:
  // silence gives COMPORT_QUERY_FAILED here, where a confirmation gives COMPORT_ACK_TIMEOUT.
  const std::vector<Fault> queryFaults = {
      {"silence", FakeRead::Timeout(), COMPORT_QUERY_FAILED,
       "Error COMPORT: [0x60200213] - Text not supported"},
  };
  // The lines printed once the write with this index (and its command) succeeded.
  const auto linesBefore = [](std::size_t index) {
    std::string lines;
    // A step's line appears after its last character is confirmed. The relay command is writes 3
    // to 5 (X, 0, 7): a fault at 5 still leaves out "Test Relais ok", a fault at 6 has it. The
    // reset time line needs write 12, the last one, so no fault case contains it.
    if (index > 1) lines += kFirmwareBlock;
    if (index > 2) lines += kStatusLine;
    if (index > 5) lines += Box("Test Relais ok");
    if (index > 7) lines += Box("VRX-SRAM 64KB..128KB aktiv");
    return lines;
  };
  for (std::size_t index = 0; index < kAllWrites.size(); ++index) {
    // Writes 1 and 2 are "2" and "U", the two that fetch text. The other 11 take four faults each,
    // which makes 46 runs in total.
    const bool query = index == 1 || index == 2;
    for (const Fault& fault : query ? queryFaults : confirmationFaults) {
      SCOPED_TRACE("write " + std::to_string(index) + " (" + kAllWrites[index] + "), " +
                   fault.name);
      Reset();
      emulator_->FailWrite(index, fault.answer);
      const Run run = RunSequence();
      EXPECT_EQ(run.Result, fault.result);
      EXPECT_EQ(run.Out, linesBefore(index) + Box(fault.report) + kStar);
      // The failing write itself is on record, hence the + 1: a fault at index 4 leaves D, 2, U,
      // X, 0.
      EXPECT_EQ(Writes(),
                std::vector<std::string>(kAllWrites.begin(),
                                         kAllWrites.begin() + static_cast<long>(index) + 1));
      ExpectClosedOnce();
    }
  }
}

}  // namespace
}  // namespace rompush
