#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/stop_request.h"
#include "emulator/download_sequence.h"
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
using Lines = std::vector<std::string>;

using test::Hex;
using test::Pattern;

// CRC-16/ARC worked out bit by bit, apart from the program's own: reflected
// polynomial 0xA001, initial value 0, no final XOR.
std::uint16_t ReferenceCrc(const std::vector<unsigned char>& bytes) {
  std::uint16_t crc = 0;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    // The low bit leaves first, and the polynomial is applied when that bit is 1. A single byte
    // 0x01 goes through 0xA001 and 0xF001 and ends after eight shifts as 0xC0C1.
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                           : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}

// Checks the reference itself, so that a mistake in it is not taken for one in the program.
TEST(ReferenceCrc, StandardCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(ReferenceCrc({check.begin(), check.end()}), 0xBB3D);
}

Lines FirmwareLines() {
  return {kStar,
          Box("Emulator Firmware Information"),
          Box("Emulator: VRX2"),
          Box("Date: Jan 01 2024"),
          Box("Time: 12:34:56"),
          Box("Version: V01.02.3"),
          kStar};
}

// One step of the sequence: its writes, the lines printed before its first
// write, after its success, and after the report line of its failure.
struct Step {
  std::vector<std::string> Writes;
  Lines Before;
  Lines After;
  // Filled only for the verify step, which adds an abort line below the error.
  Lines AfterReport;
  // The data step prints its byte count even when it fails, and that count depends on where it
  // failed, so the failure test works the line out itself instead of taking After.
  bool IsData = false;
};

// A run with every option: -M:1 -E:6 -R:50 -V -J, block or character transfer.
std::vector<Step> FullDownload(const std::vector<unsigned char>& bytes, bool blocks) {
  // The order is the order on the wire. Steps 1 to 3 have to remain the three text queries,
  // because the failure test picks its faults by these positions. The address and the options
  // match FullSettings.
  std::vector<Step> steps;
  steps.push_back({{"D"}, {}, {}, {}});
  steps.push_back({{"1"}, {}, FirmwareLines(), {}});
  steps.push_back({{"Q"}, {}, {Box("Crystal Type VRX: 16 MHz")}, {}});
  steps.push_back({{"U"}, {}, {Box("Status - Ready, bank 1")}, {}});
  steps.push_back({Chars("M1"), {}, {Box("VRX-SRAM 0..64KB aktiv")}, {}});
  steps.push_back({Chars("E6"), {}, {Box("EPROM Type 27512 aktiv")}, {}});
  steps.push_back({Chars("R0032"), {}, {Box("Target RESET aktiv, Resettime: 50 ms")}, {}});
  steps.push_back({Chars("#00008000"), {}, {}, {}});
  // The size goes out as eight hex digits: 300 bytes give S0000012C.
  steps.push_back({Chars("S" + Hex(bytes.size(), 8)), {}, {}, {}});
  steps.push_back({{blocks ? "W" : ":"}, {}, {}, {}});
  Step data;
  data.IsData = true;
  if (blocks) {
    // 300 bytes make three writes of 128, 128 and 44 bytes; the last is 2C followed by 88 digits.
    for (std::size_t offset = 0; offset < bytes.size(); offset += 128) {
      const std::size_t n = std::min<std::size_t>(128, bytes.size() - offset);
      std::string block = Hex(n, 2);
      for (std::size_t i = 0; i < n; ++i) {
        block += Hex(bytes[offset + i], 2);
      }
      data.Writes.push_back(block);
    }
  } else {
    // Here every hex digit is a write with its own confirmation, so 300 bytes make 600 writes.
    for (const unsigned char b : bytes) {
      const std::string digits = Hex(b, 2);
      data.Writes.push_back(digits.substr(0, 1));
      data.Writes.push_back(digits.substr(1, 1));
    }
  }
  data.After = {Box(std::to_string(bytes.size()) + " Load Bytes ok")};
  steps.push_back(data);
  // Taken from the reference and not from the program's own CRC code, which would otherwise be
  // compared with itself.
  const std::uint16_t crc = ReferenceCrc(bytes);
  steps.push_back({Chars("&" + Hex(crc, 4)), {}, {}, {}});
  // The start line is printed before "V" is sent, so it also appears when the verify fails; the ok
  // line or the abort line then depends on the answer. The texts are compared letter by letter,
  // spelling included.
  steps.push_back({{"V"},
                   {Box("Verfiy Data start")},
                   {Box("Verfiy Data ok")},
                   {Box("Verfiy Data Error, abort Simulation !")}});
  // "Start Simulation" comes before the "J", so it is in the report even if the jump is not
  // confirmed.
  steps.push_back({Chars("J00000000"), {Box("Start Simulation")}, {}, {}});
  return steps;
}

std::string Join(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
  }
  return text;
}

// -C:COM1 -B:115200 -S:2 -M:1 -E:6 -R:50 -V -W at 0x8000.
DownloadSettings FullSettings() {
  DownloadSettings s;
  s.Port = test::PortNamed("COM1");
  s.Line = {115200, StopBits::Two, 1500};
  s.LoadAddress = 0x8000;
  // Bank, EPROM type and reset time are optional values; tests call reset() on them to leave the
  // option out.
  s.SramBank = 1;
  s.EpromType = 6;
  s.ResetTime = 50;
  s.Verify = true;
  s.BlockTransfer = true;
  return s;
}

// The upload line of an image of this size at 0x8000 on COM1.
std::string UploadLine(std::size_t size) {
  // The end address is the last byte, not the one after it: 300 bytes end at 0x0000812B.
  return Box("Upload address range 0x00008000 to 0x" + Hex(0x8000 + size - 1, 8) +
             " over COM1 ...");
}
const std::string kUploadLine = UploadLine(300);

class DownloadSequence : public testing::Test {
 protected:
  struct Run {
    LinkOutcome Result;
    bool Aborted = false;  // the run gave up on its own
    std::string Out;
  };

  // The image has to take the new length before its bytes are written. A failing assertion leaves
  // only this helper, not the test that called it.
  void SetImage(const std::vector<unsigned char>& bytes) {
    ASSERT_TRUE(image_.SetLength(static_cast<std::int32_t>(bytes.size())));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      image_[static_cast<std::int32_t>(i)] = bytes[i];
    }
  }

  Run RunSequence() {
    EmulatorLink link(settings_.Port, settings_.Line, line_->MakePort());
    test::RecordingSink out;
    Transcript said;
    const SequenceOutcome outcome = RunDownloadSequence(link, settings_, image_, said);
    out.Render(said);
    return {outcome.Link, outcome.Aborted(), out.Report()};
  }

  std::vector<std::string> Writes() const {
    std::vector<std::string> writes;
    for (const test::FakeCall& call : line_->CallsOf(FakeCallKind::Write)) {
      writes.push_back(call.Bytes);
    }
    return writes;
  }

  // Opened once and closed once, whatever happened in between.
  void ExpectClosedOnce() const {
    EXPECT_FALSE(line_->IsOpen());
    EXPECT_EQ(line_->CallsOf(FakeCallKind::Open).size(), 1u);
    EXPECT_EQ(line_->CallsOf(FakeCallKind::Close).size(), 1u);
  }

  // Timeout of the confirmation read that follows the write with this index.
  int ReadTimeoutAfterWrite(std::size_t writeIndex) const {
    std::size_t writes = 0;
    bool found = false;
    for (const test::FakeCall& call : line_->Calls()) {
      if (call.Kind == FakeCallKind::Write) {
        // Set at the write asked for and cleared again at the next one, so a read that belongs to
        // a later write is not taken by mistake.
        found = writes++ == writeIndex;
      } else if (call.Kind == FakeCallKind::Read && found) {
        return call.TimeoutMs;
      }
    }
    // No read followed that write. The value matches none of the timeouts the tests expect.
    return -100;
  }

  std::shared_ptr<FakeSerialLine> line_ = std::make_shared<FakeSerialLine>();
  // Attached to the first line_ only. A test that replaces line_ needs an emulator of its own on
  // the new one.
  ScriptedEmulator emulator_{line_};
  DownloadSettings settings_ = FullSettings();
  // Empty until SetImage is called; the empty image test runs it that way.
  SparseImageBuffer image_;
};

TEST_F(DownloadSequence, FullRunInBothTransferModes) {
  for (const bool blocks : {true, false}) {
    SCOPED_TRACE(blocks ? "block transfer" : "character transfer");
    line_ = std::make_shared<FakeSerialLine>();
    ScriptedEmulator emulator(line_);
    settings_.BlockTransfer = blocks;
    const std::vector<unsigned char> bytes = Pattern(300);
    SetImage(bytes);

    const Run run = RunSequence();

    const std::vector<Step> steps = FullDownload(bytes, blocks);
    std::vector<std::string> writes;
    // The upload line comes before all steps, as it is printed before the port is opened.
    Lines lines = {kUploadLine};
    for (const Step& step : steps) {
      writes.insert(writes.end(), step.Writes.begin(), step.Writes.end());
      lines.insert(lines.end(), step.Before.begin(), step.Before.end());
      lines.insert(lines.end(), step.After.begin(), step.After.end());
    }
    // The CRC line belongs to the end of a complete run and is not part of any step; failing runs
    // do not have it.
    lines.push_back(Box("CRC16: " + Hex(ReferenceCrc(bytes), 4) + " ok"));
    lines.push_back(kStar);
    EXPECT_EQ(run.Result, COMPORT_OK);
    EXPECT_EQ(run.Out, Join(lines));
    EXPECT_EQ(Writes(), writes);
    ExpectClosedOnce();
    // No scripted answer may be left over, which would mean that the program had skipped a read.
    EXPECT_EQ(line_->PendingReads(), 0u);

    // "V" alone may take 3000 ms; the "J" after it is back at the configured 1500.
    std::size_t v = 0;
    // No data write can match by accident, since "V" is not a hex digit.
    while (writes[v] != "V") {
      ++v;
    }
    EXPECT_EQ(ReadTimeoutAfterWrite(v), 3000);
    EXPECT_EQ(ReadTimeoutAfterWrite(v - 1), 1500);
    EXPECT_EQ(ReadTimeoutAfterWrite(v + 1), 1500);
    EXPECT_EQ(ReadTimeoutAfterWrite(writes.size() - 1), 1500);
    EXPECT_EQ(ReadTimeoutAfterWrite(1), 100);  // the firmware query
  }
}

TEST_F(DownloadSequence, LinkSettingsReachThePort) {
  SetImage(Pattern(3));
  RunSequence();
  const std::vector<test::FakeCall> opens = line_->CallsOf(FakeCallKind::Open);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].Device, test::ComDevice(1));
  EXPECT_EQ(opens[0].Settings.BitRate, 115200);
  EXPECT_EQ(opens[0].Settings.Stop, StopBits::Two);
  // Both control lines have to be off when the port opens.
  EXPECT_FALSE(opens[0].Settings.DtrOn);
  EXPECT_FALSE(opens[0].Settings.RtsOn);
}

struct Fault {
  const char* Name;
  FakeRead Answer;
  LinkOutcome Result;
};

// The texts are written out here and not taken from the program, so a changed error text fails the
// tests. An outcome that is not in the table fails the test too, instead of giving an empty line
// unnoticed.
std::string ReportLine(LinkOutcome outcome) {
  const std::pair<LinkOutcome, std::string> lines[] = {
      {COMPORT_ACK_TIMEOUT, "Error COMPORT: [0x60200210] - Timeout while receive ACK/NACK."},
      {COMPORT_NACK, "Error COMPORT: [0x60200211] - Receive NACK."},
      {COMPORT_OTHER_CHAR, "Error COMPORT: [0x60200212] - Receive other character as ACK/NACK."},
      {COMPORT_QUERY_FAILED, "Error COMPORT: [0x60200213] - Text not supported"},
      {LinkOutcome::FromSystemError(5), "Error WIN: [5] - " + test::TextOfSystemError5()},
  };
  for (const auto& [known, line] : lines) {
    if (known == outcome) {
      return Box(line);
    }
  }
  ADD_FAILURE() << "no report line for " << outcome.Number();
  return {};
}

// Every exchange of the run fails in turn, each way an emulator can fail it:
// the run stops right there, with the lines so far, the report line, no CRC
// line, the star line, and the port closed.
TEST_F(DownloadSequence, EveryExchangeFailureEndsTheRunWithItsReport) {
  const Fault confirmationFaults[] = {
      {"NACK", FakeRead::Byte(test::kNackByte), COMPORT_NACK},
      {"other", FakeRead::Byte('A'), COMPORT_OTHER_CHAR},
      {"silence", FakeRead::Timeout(), COMPORT_ACK_TIMEOUT},
      {"hang-up", FakeRead::Failure(EIO), LinkOutcome::FromSystemError(EIO)},
  };
  // A query expects text, so silence is reported as a failed query and not as a missing ACK; a
  // read error passes through as in the other exchanges.
  const Fault queryFaults[] = {
      {"silence", FakeRead::Timeout(), COMPORT_QUERY_FAILED},
      {"hang-up", FakeRead::Failure(EIO), LinkOutcome::FromSystemError(EIO)},
  };
  for (const bool blocks : {true, false}) {
    // In character transfer 12 bytes already make 24 data writes.
    const std::vector<unsigned char> bytes = Pattern(blocks ? 300 : 12);
    const std::vector<Step> steps = FullDownload(bytes, blocks);
    for (std::size_t s = 0; s < steps.size(); ++s) {
      const Step& step = steps[s];
      const bool query = s >= 1 && s <= 3;
      const std::size_t lastWrite = step.Writes.size() - 1;
      // First, last and middle write of the step: for #00008000 these are 0, 8 and 4. A step with
      // a single write gets index 0 three times.
      for (const std::size_t j : {std::size_t{0}, lastWrite, lastWrite / 2}) {
        for (const Fault& fault :
             query ? std::vector<Fault>(std::begin(queryFaults), std::end(queryFaults))
                   : std::vector<Fault>(std::begin(confirmationFaults),
                                        std::end(confirmationFaults))) {
          SCOPED_TRACE(std::string(blocks ? "blocks" : "chars") + ", step " + std::to_string(s) +
                       " (" + step.Writes[0].substr(0, 4) + "), write " + std::to_string(j) + ", " +
                       fault.Name);
          line_ = std::make_shared<FakeSerialLine>();
          ScriptedEmulator emulator(line_);
          settings_ = FullSettings();
          settings_.BlockTransfer = blocks;
          SetImage(bytes);

          std::vector<std::string> writes;
          Lines lines = {UploadLine(bytes.size())};
          // The steps before the failing one are complete, with all their writes and lines.
          for (std::size_t k = 0; k < s; ++k) {
            writes.insert(writes.end(), steps[k].Writes.begin(), steps[k].Writes.end());
            lines.insert(lines.end(), steps[k].Before.begin(), steps[k].Before.end());
            lines.insert(lines.end(), steps[k].After.begin(), steps[k].After.end());
          }
          // Indexes count over the whole run. At this point writes holds just the earlier steps,
          // so its size is the index of the failing step's first write; the line has to stay above
          // the insert that follows.
          emulator.FailWrite(writes.size() + j, fault.Answer);
          // The failing write itself was sent, hence the + 1; nothing may come after it.
          writes.insert(writes.end(), step.Writes.begin(),
                        step.Writes.begin() + static_cast<long>(j) + 1);
          lines.insert(lines.end(), step.Before.begin(), step.Before.end());
          // With blocks of a 300-byte image, write 1 gives 256 and write 2 gives min(384, 300) =
          // 300. With characters, write 11 is the low digit of the sixth byte and gives 6.
          if (step.IsData) {
            // The bytes handed to the link, those of the failed block or byte included.
            const std::size_t count =
                blocks ? std::min<std::size_t>(128 * (j + 1), bytes.size()) : j / 2 + 1;
            lines.push_back(Box(std::to_string(count) + " Load Bytes ok"));
          }
          lines.push_back(ReportLine(fault.Result));
          lines.insert(lines.end(), step.AfterReport.begin(), step.AfterReport.end());
          lines.push_back(kStar);

          const Run run = RunSequence();
          EXPECT_EQ(run.Result, fault.Result);
          EXPECT_EQ(run.Out, Join(lines));
          EXPECT_EQ(Writes(), writes);
          ExpectClosedOnce();
        }
      }
    }
  }
}

TEST_F(DownloadSequence, BlockCountLinesOfTheExamples) {
  // -W and 300 bytes, NACK to the second block: 256 bytes were handed over.
  const std::vector<unsigned char> bytes = Pattern(300);
  SetImage(bytes);
  // The text lists what is sent before the data, one character for each write: 32 writes with
  // indexes 0 to 31. The first block is therefore write 32 and the second, which gets the NACK,
  // write 33.
  emulator_.FailWrite(Chars("D1QUM1E6R0032#00008000S0000012CW").size() + 1,
                      FakeRead::Byte(test::kNackByte));
  Run run = RunSequence();
  EXPECT_EQ(run.Result, COMPORT_NACK);
  // Searching for the three lines as one text also shows that nothing, such as a CRC line, stands
  // between them.
  EXPECT_NE(run.Out.find(Box("256 Load Bytes ok") + ReportLine(COMPORT_NACK) + kStar),
            std::string::npos);
  EXPECT_EQ(Writes().back().substr(0, 2), "80");  // "&" never sent

  // Character transfer, failure on the low digit of the tenth byte.
  line_ = std::make_shared<FakeSerialLine>();
  ScriptedEmulator emulator(line_);
  settings_.BlockTransfer = false;
  // Nine bytes take 18 writes after the first 32, so the tenth byte has its high digit at index 50
  // and its low digit at 51.
  emulator.FailWrite(Chars("D1QUM1E6R0032#00008000S0000012C:").size() + 9 * 2 + 1,
                     FakeRead::Timeout());
  run = RunSequence();
  EXPECT_EQ(run.Result, COMPORT_ACK_TIMEOUT);
  EXPECT_NE(run.Out.find(Box("10 Load Bytes ok") + ReportLine(COMPORT_ACK_TIMEOUT) + kStar),
            std::string::npos);
}

// The upload line is printed before the open is tried, so it appears even though no port could be
// used.
TEST_F(DownloadSequence, OpenFailurePrintsOnlyUploadAndReportLines) {
  SetImage(Pattern(300));
  line_->FailNextOpen(ENOENT);
  const Run run = RunSequence();
  EXPECT_EQ(run.Result, COMPORT_OPEN_FAILED);
  EXPECT_EQ(run.Out,
            kUploadLine + Box("Error COMPORT: [0x60200201] - Failure open COM-Port.") + kStar);
  EXPECT_TRUE(Writes().empty());
  EXPECT_FALSE(line_->IsOpen());
}

// Two different reasons lead to the same abort line: an emulator that is not a VRX2, and a VRX2
// without an EPROM type. Both are decided only after the queries, so their lines are printed
// first, and the port is closed as after a normal run.
TEST_F(DownloadSequence, ModelCheckAndMissingTypeAbort) {
  const std::string abortLine = Box("EPROM type missing! Abort application");
  const Lines firmwareVrx1 = {kStar,
                              Box("Emulator Firmware Information"),
                              Box("Emulator: VRX1"),
                              Box("Date: Jan 01 2024"),
                              Box("Time: 12:34:56"),
                              Box("Version: V01.02.3"),
                              kStar};
  const std::string queries = Box("Crystal Type VRX: 16 MHz") + Box("Status - Ready, bank 1");
  SetImage(Pattern(300));

  // A VRX1 gets D, 1, Q and U only, even with -E, -M, -R and -V.
  emulator_.FirmwareAnswer = "VRX1Jan 01 202412:34:56V01.02.3\r";
  Run run = RunSequence();
  EXPECT_TRUE(run.Aborted);
  EXPECT_EQ(run.Out, kUploadLine + Join(firmwareVrx1) + queries + abortLine + kStar);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"D", "1", "Q", "U"}));
  ExpectClosedOnce();

  // A VRX2 without -E still gets its bank first.
  line_ = std::make_shared<FakeSerialLine>();
  ScriptedEmulator emulator(line_);
  settings_.EpromType.reset();
  run = RunSequence();
  EXPECT_TRUE(run.Aborted);
  EXPECT_EQ(run.Out, kUploadLine + Join(FirmwareLines()) + queries + Box("VRX-SRAM 0..64KB aktiv") +
                         abortLine + kStar);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"D", "1", "Q", "U", "M", "1"}));
  ExpectClosedOnce();
}

TEST_F(DownloadSequence, SizeChecksPerEpromType) {
  struct Case {
    int type;
    std::size_t size;
    std::string typeLine;
    std::string secondLine;  // empty: none
    bool aborts;
  };
  // The limit doubles with each type, from 2048 bytes for type 1 to 65536 for type 6. Exactly the
  // limit still fits. One byte more gives a warning for types 1 to 5 and the download goes on; for
  // type 6 it ends the run.
  const Case cases[] = {
      {1, 2048, "EPROM Type 2716 aktiv", "", false},
      {1, 2049, "EPROM Type 2716 aktiv", "Warning, The data is too big for the EPROM 2716 !",
       false},
      {2, 4097, "EPROM Type 2732 aktiv", "Warning, The data is too big for the EPROM 2732 !",
       false},
      {3, 8193, "EPROM Type 2764 aktiv", "Warning, The data is too big for the EPROM 2764 !",
       false},
      {4, 16385, "EPROM Type 27128 aktiv", "Warning, The data is too big for the EPROM 27128 !",
       false},
      {5, 32768, "EPROM Type 27256 aktiv", "", false},
      {5, 32769, "EPROM Type 27256 aktiv", "Warning, The data is too big for the EPROM 27256 !",
       false},
      {6, 65536, "EPROM Type 27512 aktiv", "", false},
      {6, 65537, "EPROM Type 27512 aktiv", "Error, The data is too big for the EPROM 27512 !",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " with " + std::to_string(c.size) + " bytes");
    line_ = std::make_shared<FakeSerialLine>();
    ScriptedEmulator emulator(line_);
    settings_ = FullSettings();
    settings_.EpromType = c.type;
    // Left out, together with the verify, so that the number of writes below depends on the image
    // size alone.
    settings_.ResetTime.reset();
    settings_.Verify = false;
    const std::vector<unsigned char> bytes = Pattern(c.size);
    SetImage(bytes);

    const Run run = RunSequence();
    const std::string typeLines = Box(c.typeLine) + (c.secondLine.empty() ? "" : Box(c.secondLine));
    const std::size_t at = run.Out.find(Box("VRX-SRAM 0..64KB aktiv") + typeLines);
    // Fatal, because the position is used to cut out the rest of the report.
    ASSERT_NE(at, std::string::npos) << run.Out;
    const std::string rest =
        run.Out.substr(at + Box("VRX-SRAM 0..64KB aktiv").size() + typeLines.size());
    const std::vector<std::string> writes = Writes();
    if (c.aborts) {
      EXPECT_TRUE(run.Aborted);
      // Only the star line follows the error: no byte count, no start line and no CRC line.
      EXPECT_EQ(rest, kStar);
      EXPECT_EQ(writes.back(), std::to_string(c.type));  // nothing after "E6"
      EXPECT_EQ(writes[writes.size() - 2], "E");
    } else {
      EXPECT_EQ(run.Result, COMPORT_OK);
      EXPECT_EQ(rest, Box(std::to_string(c.size) + " Load Bytes ok") + Box("Start Simulation") +
                          Box("CRC16: " + Hex(ReferenceCrc(bytes), 4) + " ok") + kStar);
      // 27 writes come before the data: D, 1, Q, U, M1, E6, nine for the address, nine for the
      // size and W. The blocks are rounded up, so 2049 bytes make 17. The CRC takes 5 and the jump
      // 9, which gives 58 in that case.
      EXPECT_EQ(writes.size(), 27 + (c.size + 127) / 128 + 5 + 9);
    }
    ExpectClosedOnce();
  }
}

TEST_F(DownloadSequence, EmptyImageAndUploadLineIn64Bits) {
  // An empty image at address 0: the end address is -1, sixteen F digits.
  settings_.LoadAddress = 0;
  settings_.Verify = false;
  Run run = RunSequence();
  EXPECT_EQ(run.Result, COMPORT_OK);
  // All box lines have the same length, so this cuts out exactly the first line of the report.
  EXPECT_EQ(run.Out.substr(0, Box("").size()),
            Box("Upload address range 0x00000000 to 0xFFFFFFFFFFFFFFFF over COM1 ..."));
  EXPECT_NE(run.Out.find(Box("0 Load Bytes ok") + Box("Start Simulation") + Box("CRC16: 0000 ok") +
                         kStar),
            std::string::npos);
  std::vector<std::string> writes = Writes();
  // "&" follows "W" directly: an empty image sends no data block, but size, CRC and jump are still
  // sent.
  const std::vector<std::string> tail = {"S", "0", "0", "0", "0", "0", "0", "0",
                                         "0", "W", "&", "0", "0", "0", "0", "J",
                                         "0", "0", "0", "0", "0", "0", "0", "0"};
  ASSERT_GE(writes.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(writes.end() - static_cast<long>(tail.size()), writes.end()),
            tail);

  // The end address does not wrap at 2^32.
  line_ = std::make_shared<FakeSerialLine>();
  ScriptedEmulator emulator(line_);
  // Two bytes from the last 32-bit address end at 0x100000000, which takes nine digits.
  settings_.LoadAddress = 0xFFFFFFFF;
  settings_.BlockTransfer = false;
  SetImage(Pattern(2));
  run = RunSequence();
  EXPECT_EQ(run.Result, COMPORT_OK);
  EXPECT_EQ(run.Out.substr(0, Box("").size()),
            Box("Upload address range 0xFFFFFFFF to 0x100000000 over COM1 ..."));
  // D, 1, Q, U, M1, E6 and R0032 fill the indexes 0 to 12, so the address command begins at 13.
  EXPECT_EQ(Writes()[13], "#");
  EXPECT_EQ(Writes()[14], "F");
}

TEST_F(DownloadSequence, WithoutOptionalCommands) {
  settings_.SramBank.reset();
  settings_.ResetTime.reset();
  settings_.Verify = false;
  settings_.BlockTransfer = false;
  // Differs from the other timeouts in use, so the reads below show that the configured value is
  // taken.
  settings_.Line.ConfirmationTimeoutMs = 250;
  const std::vector<unsigned char> bytes = {0x12, 0xAB};
  SetImage(bytes);
  const Run run = RunSequence();
  EXPECT_EQ(run.Result, COMPORT_OK);
  const std::vector<std::string> expected = {"D", "1", "Q", "U", "E", "6", "#", "0", "0", "0", "0",
                                             "8", "0", "0", "0", "S", "0", "0", "0", "0", "0", "0",
                                             "0", "2", ":", "1", "2", "A", "B", "&", "0", "0", "0",
                                             "0", "J", "0", "0", "0", "0", "0", "0", "0", "0"};
  std::vector<std::string> writes = expected;
  const std::string crc = Hex(ReferenceCrc(bytes), 4);
  // The four zeros after "&" in the list above are placeholders at indexes 30 to 33; the CRC
  // digits of the two bytes go there.
  for (int i = 0; i < 4; ++i) {
    writes[30 + i] = crc.substr(i, 1);
  }
  EXPECT_EQ(Writes(), writes);
  EXPECT_EQ(run.Out, Box("Upload address range 0x00008000 to 0x00008001 over COM1 ...") +
                         Join(FirmwareLines()) + Box("Crystal Type VRX: 16 MHz") +
                         Box("Status - Ready, bank 1") + Box("EPROM Type 27512 aktiv") +
                         Box("2 Load Bytes ok") + Box("Start Simulation") +
                         Box("CRC16: " + crc + " ok") + kStar);
  // Without a verify the 3000 ms wait must not occur; every read uses the configured 250 ms or the
  // fixed 100 ms.
  for (const test::FakeCall& read : line_->CallsOf(FakeCallKind::Read)) {
    EXPECT_TRUE(read.TimeoutMs == 250 || read.TimeoutMs == 100) << read.TimeoutMs;
  }
}

TEST_F(DownloadSequence, LongPortNameGoesWholeOnLinesOfItsOwn) {
  const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const std::string longer = byId + "/" + std::string(70, 'x');
  struct Case {
    std::string port;
    std::string lines;
  };
  // A box line holds 71 characters. The second name has 62 and fits with its dots on a line of its
  // own; the third has 133 and is split into 71 and 62, with the dots after the second part.
  const Case cases[] = {
      {"/dev/ttyUSB10",
       Box("Upload address range 0x00008000 to 0x00008001 over /dev/ttyUSB10 ...")},
      {byId, Box("Upload address range 0x00008000 to 0x00008001 over") + Box(byId + " ...")},
      {longer, Box("Upload address range 0x00008000 to 0x00008001 over") +
                   Box(longer.substr(0, 71)) + Box(longer.substr(71) + " ...")},
  };
  // Line and emulator stay the same for all cases, as only the start of each run's own output is
  // compared and not the log of calls.
  for (const Case& c : cases) {
    settings_.Port = test::PortNamed(c.port);
    SetImage({0x12, 0xAB});
    const Run run = RunSequence();
    EXPECT_EQ(run.Out.substr(0, c.lines.size()), c.lines) << c.port;
  }
}

// Bytes that arrive before a command was sent cannot answer it: whatever is
// pending when the port opens and when each exchange begins is dropped.
TEST_F(DownloadSequence, BytesBeforeTheirCommandAreNoAnswer) {
  struct Case {
    const char* Name;
    std::string StaleBeforeOpen;
    std::string FirmwareEnd;  // appended to the firmware answer after its CR
    bool DoubledBlockAck;     // the first data block confirmed twice, the last J digit NACKed
  };
  // The NUL and CR are built with an explicit length, since a plain C string would end at the NUL.
  // The CR of the firmware answer ends the text, so an LF after it stays pending when the next
  // query begins.
  const Case cases[] = {
      {"stale ACK before open", "\x06", "", false},
      {"stale NUL and CR before D", std::string("\0\r", 2), "", false},
      {"firmware answer ending in CR LF", "", "\n", false},
      {"doubled block ACK, NACK to the last J digit", "", "", true},
  };
  settings_.BlockTransfer = true;
  SetImage(Pattern(300));
  // The writes of a clean run tell where the data blocks and the J digits are.
  const std::vector<std::string> cleanWrites = [&] {
    line_ = std::make_shared<FakeSerialLine>();
    ScriptedEmulator emulator(line_);
    EXPECT_EQ(RunSequence().Result, COMPORT_OK);
    return Writes();
  }();
  // The block after "W"; the check below confirms it by its count of 80.
  const std::size_t firstBlock =
      std::find(cleanWrites.begin(), cleanWrites.end(), "W") - cleanWrites.begin() + 1;
  const std::size_t lastWrite = cleanWrites.size() - 1;
  ASSERT_EQ(cleanWrites[firstBlock].substr(0, 2), "80");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    line_ = std::make_shared<FakeSerialLine>();
    ScriptedEmulator emulator(line_);
    emulator.FirmwareAnswer += c.FirmwareEnd;
    // If the second ACK were kept, it would confirm the next block, and each later answer would be
    // read one exchange late. The NACK to the very last write would then stay unread and the run
    // would end with success, so the expected COMPORT_NACK shows that the extra byte was dropped.
    if (c.DoubledBlockAck) {
      emulator.DoubleAnswer(firstBlock);
      emulator.FailWrite(lastWrite, FakeRead::Byte(test::kNackByte));
    }
    line_->QueueArrived(c.StaleBeforeOpen);

    const Run run = RunSequence();
    // Also holds for the case with the NACK, because it is the last write that fails.
    EXPECT_EQ(Writes(), cleanWrites);
    if (c.DoubledBlockAck) {
      EXPECT_EQ(run.Result, COMPORT_NACK);
      EXPECT_EQ(run.Out.find("CRC16"), std::string::npos);
      EXPECT_NE(run.Out.find("Receive NACK."), std::string::npos) << run.Out;
    } else {
      EXPECT_EQ(run.Result, COMPORT_OK);
      EXPECT_NE(run.Out.find(Box("Emulator: VRX2")), std::string::npos) << run.Out;
      EXPECT_NE(run.Out.find(Box("Crystal Type VRX: 16 MHz")), std::string::npos) << run.Out;
    }
    // Every write comes right after a discard.
    const std::vector<test::FakeCall>& calls = line_->Calls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].Kind == FakeCallKind::Write) {
        // Keeps the index i - 1 below within the log.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(calls[i - 1].Kind, FakeCallKind::Discard) << "write " << calls[i].Bytes;
      }
    }
    ExpectClosedOnce();
  }
}

// A stop request (a signal) ends the run at the next exchange: the port is
// closed as on any failure, without a report line and without the CRC line.
TEST_F(DownloadSequence, StopRequestEndsTheRunQuietly) {
  for (const bool blocks : {true, false}) {
    SCOPED_TRACE(blocks ? "block transfer" : "character transfer");
    line_ = std::make_shared<FakeSerialLine>();
    ScriptedEmulator emulator(line_);
    settings_.BlockTransfer = blocks;
    SetImage(Pattern(300));
    bool inData = false;
    std::size_t dataWrites = 0;
    emulator.WriteSeen = [&](std::size_t, std::string_view chunk) {
      // inData is still false when "W" or ":" itself is seen, so counting starts with the first
      // data write, and the stop is requested exactly once, at the second.
      if (inData && ++dataWrites == 2) {
        RequestStop(SIGTERM);  // while the second block or character waits for its ACK
      }
      inData = inData || chunk == "W" || chunk == ":";
    };

    const Run run = RunSequence();
    // The request is shared by the whole process and would otherwise end the next run as well.
    ClearStopRequest();
    EXPECT_EQ(run.Result, COMPORT_INTERRUPTED);
    // The count includes what was handed over but no longer sent. In block transfer the third
    // block is counted, 256 + 44 = 300. In character transfer the second write is the low digit of
    // the first byte, so the second byte is counted and gives 2.
    const std::string expectedEnd =
        Box(std::string(blocks ? "300" : "2") + " Load Bytes ok") + kStar;
    ASSERT_GE(run.Out.size(), expectedEnd.size());
    EXPECT_EQ(run.Out.substr(run.Out.size() - expectedEnd.size()), expectedEnd) << run.Out;
    EXPECT_EQ(run.Out.find("CRC16"), std::string::npos);
    // 258 is a full block, two count digits and 256 data digits; the third block would have had 90
    // characters.
    EXPECT_EQ(Writes().back().size(), blocks ? 258u : 1u);  // nothing sent after the stop
    ExpectClosedOnce();
  }
}

}  // namespace
}  // namespace rompush
