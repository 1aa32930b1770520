// EmulatorLink against the scripted back end: exactly which bytes are written and
// which reads are made for each exchange, and what each answer turns into.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/stop_request.h"
#include "link/emulator_link.h"
#include "link/serial_port.h"
#include "support/fake_serial_port.h"
#include "support/link_outcome_printer.h"
#include "support/platform_expectations.h"

namespace rompush {
namespace {

using test::FakeCallKind;
using test::FakeSerialLine;
using Tokens = std::vector<std::string>;

// The two bytes the link takes as a verdict: 06 becomes COMPORT_OK and 15 COMPORT_NACK, while
// another byte such as 'A' becomes COMPORT_OTHER_CHAR.
constexpr char kAck = 0x06;
constexpr char kNack = 0x15;

using test::PortNamed;

// The timeout given here is the wait for a confirmation, so the default shows up in the
// transcripts as "r(1500)". Reads of a query keep their own 100 ms whatever is passed.
LineSettings Settings(std::int32_t timeoutMs = 1500) {
  return {115200, StopBits::Two, timeoutMs};
}

class LinkTest : public ::testing::Test {
 protected:
  // An open link whose record starts empty.
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the bodies can rely on an open
    // port.
    ASSERT_EQ(link_.OpenPort(), COMPORT_OK);
    // The record is not erased, only its length noted: the open stays in the transcript and
    // Exchanges() skips it.
    opened_ = line_->Transcript().size();
  }
  // The calls made since the port was opened.
  Tokens Exchanges() const {
    // Held in one local vector so that both iterators below belong to the same container.
    const Tokens all = line_->Transcript();
    return Tokens(all.begin() + static_cast<std::ptrdiff_t>(opened_), all.end());
  }

  // Must stay declared before link_, whose initializer calls line_->MakePort(): members are built
  // in the order of their declaration.
  std::shared_ptr<FakeSerialLine> line_ = std::make_shared<FakeSerialLine>();
  EmulatorLink link_{PortNamed("COM1"), Settings(), line_->MakePort()};
  std::size_t opened_ = 0;
};

TEST(LinkOpen, PassesDeviceAndLineSettings) {
  // The last two rows turn on one of the two flags each, so a link that swapped DTR and RTS would
  // fail.
  const LineSettings cases[] = {
      {14400, StopBits::One, 1500, false, false},
      {9600, StopBits::OnePointFive, 0, true, false},
      {921600, StopBits::Two, 200, false, true},
  };
  for (const LineSettings& c : cases) {
    auto line = std::make_shared<FakeSerialLine>();
    EmulatorLink link(PortNamed("COM3"), c, line->MakePort());
    ASSERT_EQ(link.OpenPort(), COMPORT_OK);
    const auto opens = line->CallsOf(FakeCallKind::Open);
    // Fatal, because opens[0] is read right after it.
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].Device, test::ComDevice(3));
    EXPECT_EQ(opens[0].Settings.BitRate, c.BitRate);
    EXPECT_EQ(opens[0].Settings.Stop, c.Stop);
    EXPECT_EQ(opens[0].Settings.DtrOn, c.DtrOn);
    EXPECT_EQ(opens[0].Settings.RtsOn, c.RtsOn);
  }
}

TEST(LinkOpen, OpensTheDeviceOfTheWholeName) {
  struct Case {
    std::string typed;
    std::string device;
  };
  // The long numbers catch a name cut short: "COM12345678" must give device 12345678, not the
  // device of its first digits. "com10" shows that case does not matter.
  const Case cases[] = {
      {"COM1", test::ComDevice(1)},
      {"com10", test::ComDevice(10)},
      {"COM12345678", test::ComDevice(12345678)},
#ifndef _WIN32
      {"PTS4567890", "/dev/pts/4567890"},
      {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
       "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
#endif
  };
  for (const Case& c : cases) {
    // A new line for each case, so that the open at index 0 is the one of this name.
    auto line = std::make_shared<FakeSerialLine>();
    EmulatorLink link(PortNamed(c.typed), Settings(), line->MakePort());
    ASSERT_EQ(link.OpenPort(), COMPORT_OK) << c.typed;
    EXPECT_EQ(line->CallsOf(FakeCallKind::Open).at(0).Device, c.device);
  }
}

TEST(LinkOpen, FailureLeavesPortClosedAndCloseAnswersOk) {
  auto line = std::make_shared<FakeSerialLine>();
  EmulatorLink link(PortNamed("COM1"), Settings(), line->MakePort());
  // The attempt fails but is still recorded as an open, which the count further down relies on.
  line->FailNextOpen(EBUSY);
  EXPECT_EQ(link.OpenPort(), COMPORT_OPEN_FAILED);
  EXPECT_FALSE(line->IsOpen());
  // Closing a port that never opened is no error, so a caller may close without tracking whether
  // the open worked.
  EXPECT_EQ(link.ClosePort(), COMPORT_OK);

  // A name that stands for no device is not opened at all.
  EmulatorLink nowhere(PortNamed("NOSUCH7"), Settings(), line->MakePort());
  EXPECT_EQ(nowhere.OpenPort(), COMPORT_OPEN_FAILED);
  EXPECT_EQ(nowhere.LastOpenError(), ENOENT);
  // Both links use the same line: the one open counted is the failed COM1 attempt, and the unknown
  // name added none. Its ENOENT therefore comes from the link, not from the device.
  EXPECT_EQ(line->CallsOf(FakeCallKind::Open).size(), 1u);
  EXPECT_EQ(nowhere.ClosePort(), COMPORT_OK);
}

TEST(LinkOpen, CloseFailureAndDestructorClose) {
  auto line = std::make_shared<FakeSerialLine>();
  {
    EmulatorLink link(PortNamed("COM1"), Settings(), line->MakePort());
    ASSERT_EQ(link.OpenPort(), COMPORT_OK);
    // After a failed close the link still counts as closed: the OpenPort below opens the device a
    // second time, as the transcript shows. The 5 in "fail 5" is EIO.
    line->FailNextClose(EIO);
    EXPECT_EQ(link.ClosePort(), COMPORT_CLOSE_FAILED);
    ASSERT_EQ(link.OpenPort(), COMPORT_OK);
  }  // destroyed while open
  // The final "close" is the destructor's. The line outlives the link because the test holds its
  // own shared pointer, so the record can still be read here.
  EXPECT_EQ(line->Transcript(), (Tokens{"open(" + test::ComDevice(1) + ")", "close=fail 5",
                                        "open(" + test::ComDevice(1) + ")", "close"}));
}

// A session's link stays open across sequences: opening again starts afresh
// (stale input dropped, the confirmation timeout as the line settings give
// it) without a second open of the device; closing leaves it to Release.
TEST(LinkOpen, AHeldLinkOpensOnceAndIsClosedByRelease) {
  auto line = std::make_shared<FakeSerialLine>();
  EmulatorLink link(PortNamed("COM1"), Settings(700), line->MakePort());
  // While held, ClosePort answers COMPORT_OK and leaves the device open.
  link.Hold(true);
  ASSERT_EQ(link.OpenPort(), COMPORT_OK);
  // Differs from the 700 of the settings on purpose: the last read must show 700 again, which
  // proves that reopening puts the timeout back.
  link.SetConfirmationTimeout(3000);  // as verify sets it
  EXPECT_EQ(link.ClosePort(), COMPORT_OK);
  EXPECT_TRUE(line->IsOpen());
  // QueueArrived puts bytes on the line before the exchange, QueueBytes supplies what later reads
  // return. If the reopening kept this 06, the 'D' below would be confirmed by it and give
  // COMPORT_OK instead of COMPORT_NACK.
  line->QueueArrived("\x06");  // a late confirmation of the last sequence
  line->QueueBytes("\x15");
  ASSERT_EQ(link.OpenPort(), COMPORT_OK);
  EXPECT_EQ(link.SendConfirmedChar('D'), COMPORT_NACK);
  EXPECT_EQ(line->CallsOf(FakeCallKind::Open).size(), 1u);
  const std::vector<test::FakeCall> reads = line->CallsOf(FakeCallKind::Read);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.back().TimeoutMs, 700);
  EXPECT_EQ(link.Release(), COMPORT_OK);
  EXPECT_FALSE(line->IsOpen());
  // Once released, the next open opens the device again.
  ASSERT_EQ(link.OpenPort(), COMPORT_OK);
  EXPECT_EQ(line->CallsOf(FakeCallKind::Open).size(), 2u);
}

TEST(LinkOpen, WithoutPortObjectEveryOperationSaysNoClass) {
  EmulatorLink link(PortNamed("COM1"), Settings(), nullptr);
  // A marker value: a query that fails must leave the caller's string as it was, and "kept" would
  // be gone if it were cleared or partly filled.
  std::string answer = "kept";
  EXPECT_EQ(link.OpenPort(), COMPORT_NO_CLASS);
  EXPECT_EQ(link.SendConfirmedChar('D'), COMPORT_NO_CLASS);
  EXPECT_EQ(link.SendConfirmedBlock("W"), COMPORT_NO_CLASS);
  EXPECT_EQ(link.SendEachCharConfirmed("X05"), COMPORT_NO_CLASS);
  EXPECT_EQ(link.Query('1', answer), COMPORT_NO_CLASS);
  EXPECT_EQ(link.ResetPulse(), COMPORT_NO_CLASS);
  EXPECT_EQ(link.ClosePort(), COMPORT_NO_CLASS);
  EXPECT_EQ(answer, "kept");
}

TEST_F(LinkTest, ConfirmationByteDecidesTheResult) {
  struct Case {
    test::FakeRead answer;
    LinkOutcome expected;
  };
  const Case cases[] = {
      {test::FakeRead::Byte(0x06), COMPORT_OK},
      {test::FakeRead::Byte(0x15), COMPORT_NACK},
      {test::FakeRead::Byte('A'), COMPORT_OTHER_CHAR},
      {test::FakeRead::Byte(0x00), COMPORT_OTHER_CHAR},
      {test::FakeRead::Timeout(), COMPORT_ACK_TIMEOUT},
      {test::FakeRead::Failure(EIO), LinkOutcome::FromSystemError(EIO)},  // hang-up, device gone
      {test::FakeRead::Failure(0), LinkOutcome::FromSystemError(EIO)},    // never reads as success
  };
  // A single character and a block go through the same judgement. The answer is queued once for
  // each, since the first exchange uses it up.
  for (const Case& c : cases) {
    line_->Queue(c.answer);
    EXPECT_EQ(link_.SendConfirmedChar('D'), c.expected);
    line_->Queue(c.answer);
    EXPECT_EQ(link_.SendConfirmedBlock("#00000000"), c.expected);
  }
  EXPECT_EQ(line_->PendingReads(), 0u);  // exactly one read per exchange
}

// An unexpected byte ends the exchange and is not skipped in search of a confirmation. Here 41 is
// taken by the first 'D', and the 06 behind it is left to confirm the second.
TEST_F(LinkTest, OtherCharacterIsConsumed) {
  line_->QueueBytes("A\x06");
  EXPECT_EQ(link_.SendConfirmedChar('D'), COMPORT_OTHER_CHAR);
  EXPECT_EQ(link_.SendConfirmedChar('D'), COMPORT_OK);
  EXPECT_EQ(Exchanges(), (Tokens{"w(D)", "r(1500)=41", "w(D)", "r(1500)=06"}));
}

// No "r(...)" follows a failed write in the transcript: waiting for an answer to bytes that were
// not sent would only cost the timeout. The numbers there are the system's codes, 5 for EIO and 6
// for ENXIO.
TEST_F(LinkTest, FailedWriteEndsTheExchangeWithoutReading) {
  line_->FailNextWrite(EIO);
  EXPECT_EQ(link_.SendConfirmedChar('D'), LinkOutcome::FromSystemError(EIO));
  line_->FailNextWrite(EIO);
  EXPECT_EQ(link_.SendConfirmedBlock("S0000"), LinkOutcome::FromSystemError(EIO));
  line_->FailNextWrite(ENXIO);
  std::string answer = "kept";
  EXPECT_EQ(link_.Query('1', answer), LinkOutcome::FromSystemError(ENXIO));
  EXPECT_EQ(answer, "kept");
  EXPECT_EQ(Exchanges(), (Tokens{"w(D)=fail 5", "w(S0000)=fail 5", "w(1)=fail 6"}));
}

TEST_F(LinkTest, ConfirmedCharsStopAtTheFirstUnconfirmedCharacter) {
  // The first byte confirms 'X' and the second refuses '0', so '5' is never sent and the third
  // byte stays queued for the next call.
  line_->QueueBytes(std::string{kAck, kNack, kAck});
  EXPECT_EQ(link_.SendEachCharConfirmed("X05"), COMPORT_NACK);
  EXPECT_EQ(Exchanges(), (Tokens{"w(X)", "r(1500)=06", "w(0)", "r(1500)=15"}));

  line_->QueueTimeout();  // the ACK left over from above is taken first
  EXPECT_EQ(link_.SendEachCharConfirmed("E6"), COMPORT_ACK_TIMEOUT);
  // 'E' was confirmed by the leftover byte and '6' ran into the timeout. The text written in both
  // calls together lacks the '5'.
  EXPECT_EQ(line_->Written(), "X0E6");
}

TEST_F(LinkTest, ConfirmedCharsSendEachCharacterAlone) {
  // One ACK is supplied for each write, so three characters make three pairs of a write and a
  // read, six entries in all.
  line_->ReplyToEachWrite({kAck});
  EXPECT_EQ(link_.SendEachCharConfirmed("X05"), COMPORT_OK);
  EXPECT_EQ(Exchanges(),
            (Tokens{"w(X)", "r(1500)=06", "w(0)", "r(1500)=06", "w(5)", "r(1500)=06"}));
  EXPECT_EQ(link_.SendEachCharConfirmed(""), COMPORT_OK);
  EXPECT_EQ(Exchanges().size(), 6u);  // the empty text sent and read nothing
}

TEST_F(LinkTest, ConfirmedStringIsOneWriteAndOneRead) {
  std::string block = ":";
  // Runs through every byte value and wraps to 00 at 256, giving 257 bytes after the colon. Among
  // them are 00, 06, 0D and 15, so a block that was cut at a zero byte or handled as text would
  // not arrive equal.
  for (int i = 0; i < 257; ++i) {
    block += static_cast<char>(i);
  }
  ASSERT_EQ(block.size(), 258u);
  line_->ReplyToEachWrite({kAck});
  EXPECT_EQ(link_.SendConfirmedBlock(block), COMPORT_OK);
  const auto writes = line_->CallsOf(FakeCallKind::Write);
  const auto reads = line_->CallsOf(FakeCallKind::Read);
  ASSERT_EQ(writes.size(), 1u);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(writes[0].Bytes, block);
  EXPECT_EQ(reads[0].TimeoutMs, 1500);
}

TEST_F(LinkTest, QueryReadsUpToTheCarriageReturn) {
  // The carriage return belongs to the answer and ends the reading at once. The 06 behind it must
  // not be touched.
  line_->QueueBytes("VRX2\r\x06");
  std::string answer;
  EXPECT_EQ(link_.Query('1', answer), COMPORT_OK);
  EXPECT_EQ(answer, "VRX2\r");
  EXPECT_EQ(Exchanges(),
            (Tokens{"w(1)", "r(100)=56", "r(100)=52", "r(100)=58", "r(100)=32", "r(100)=0D"}));
  // The byte after the CR stays for the next read.
  EXPECT_EQ(link_.SendConfirmedChar('D'), COMPORT_OK);
  EXPECT_EQ(Exchanges().back(), "r(1500)=06");
}

// The bytes read before a failure are discarded, not joined to later ones: "VR" is lost, and the
// next query returns just "X2\r".
TEST_F(LinkTest, FailedQueryKeepsTheAnswerAndLeavesLateBytes) {
  std::string answer = "previous\r";
  line_->QueueBytes("VR");
  line_->QueueTimeout();
  line_->QueueBytes("X2\r");
  EXPECT_EQ(link_.Query('1', answer), COMPORT_QUERY_FAILED);
  EXPECT_EQ(answer, "previous\r");
  EXPECT_EQ(Exchanges(), (Tokens{"w(1)", "r(100)=56", "r(100)=52", "r(100)=timeout"}));
  // 'X', '2' and the carriage return: the failed query did not go on reading after its timeout.
  EXPECT_EQ(line_->PendingReads(), 3u);
  EXPECT_EQ(link_.Query('U', answer), COMPORT_OK);
  EXPECT_EQ(answer, "X2\r");

  // A system error after a first byte is passed on as itself and not as COMPORT_QUERY_FAILED,
  // which stands for an answer that did not complete.
  line_->QueueBytes("V");
  line_->QueueFailure(EIO);
  EXPECT_EQ(link_.Query('1', answer), LinkOutcome::FromSystemError(EIO));
  EXPECT_EQ(answer, "X2\r");
}

// "More than 1024 bytes without CR" fails: 1024 and the CR are an answer.
TEST_F(LinkTest, QueryAnswerIsBoundedAt1024BytesBeforeTheCr) {
  std::string answer = "kept";
  // The longest answer accepted: 1024 characters plus the carriage return make 1025 bytes.
  line_->QueueBytes(std::string(1024, 'a') + "\r");
  EXPECT_EQ(link_.Query('1', answer), COMPORT_OK);
  EXPECT_EQ(answer.size(), 1025u);

  answer = "kept";
  // One character more. The query gives up on the 1025th 'b', without looking whether a carriage
  // return comes next, so one byte of the 1026 remains.
  line_->QueueBytes(std::string(1025, 'b') + "\r");
  EXPECT_EQ(link_.Query('1', answer), COMPORT_QUERY_FAILED);
  EXPECT_EQ(answer, "kept");
  EXPECT_EQ(line_->PendingReads(), 1u);  // the CR was not read
}

// Bytes that keep coming, each in time, still end the query once the whole
// answer took its bound (the 90 ms trickle is in the end-to-end table).
TEST_F(LinkTest, QueryAnswerIsBoundedAsAWhole) {
  // A byte arrives 20 ms into every wait, without end: only the bound in
  // time, or the bound in length (1024 characters, 20 s of them), ends it.
  std::size_t given = 0;
  // Supplies the reads once nothing is queued. It holds a reference to the local counter, so it
  // may run only while this test body does.
  line_->OnEmptyRead([&given](const test::FakeSerialLine&, int timeoutMs) {
    // Sleeps no longer than the wait it was given, as a real port would, so that the link's own
    // time limit stays in force.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 20)));
    // With less than 20 ms left the next byte would come too late, so this wait ends empty.
    if (timeoutMs < 20) {
      return ReadResult{ReadStatus::TimedOut, 0, 0};
    }
    ++given;
    return ReadResult{ReadStatus::Byte, 'x', 0};
  });
  const auto start = std::chrono::steady_clock::now();
  std::string answer = "kept";
  EXPECT_EQ(link_.Query('U', answer), COMPORT_QUERY_FAILED);
  // At 20 ms or more a byte, no more than about 145 arrive in 2900 ms, far from the 1024 that
  // would end the query by length.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
  EXPECT_LT(given, 1024u);  // ended by the time, not by the length
  EXPECT_EQ(answer, "kept");
}

TEST_F(LinkTest, ConfirmationTimeoutChangesMidSessionWithoutReopening) {
  std::string answer;
  // The first two bytes answer the query, and the other three confirm one exchange each, under
  // three different timeouts.
  line_->QueueBytes("1\r\x06\x06\x06");
  ASSERT_EQ(link_.Query('Q', answer), COMPORT_OK);
  ASSERT_EQ(link_.SendConfirmedChar('U'), COMPORT_OK);  // after a query: its own time again

  link_.SetConfirmationTimeout(250);
  ASSERT_EQ(link_.SendConfirmedBlock("W"), COMPORT_OK);
  // Zero is not passed on as a wait of no length: the port receives kNoTimeLimit, seen as "r(-1)"
  // in the transcript.
  link_.SetConfirmationTimeout(0);  // no limit
  ASSERT_EQ(link_.SendConfirmedChar('&'), COMPORT_OK);
  EXPECT_EQ(Exchanges(), (Tokens{"w(Q)", "r(100)=31", "r(100)=0D", "w(U)", "r(1500)=06", "w(W)",
                                 "r(250)=06", "w(&)", "r(-1)=06"}));
  EXPECT_EQ(line_->CallsOf(FakeCallKind::Read).back().TimeoutMs, kNoTimeLimit);
}

TEST_F(LinkTest, ResetPulseHoldsDtrOffForAtLeast50Ms) {
  EXPECT_EQ(link_.ResetPulse(), COMPORT_OK);
  EXPECT_EQ(Exchanges(), (Tokens{"dtr(0)", "dtr(1)"}));
  const auto switches = line_->CallsOf(FakeCallKind::SetDtr);
  // The first switch is DTR off and the second DTR on. The gap comes from the times the fake
  // recorded, so it is the pulse itself that is measured, not the whole call.
  EXPECT_GE(switches[1].Time - switches[0].Time, std::chrono::milliseconds(50));
}

TEST_F(LinkTest, ResetPulseWithoutDtrLineReportsTheSystemError) {
  line_->FailEverySetDtr(ENOTTY);
  EXPECT_EQ(link_.ResetPulse(), LinkOutcome::FromSystemError(ENOTTY));
  // When DTR cannot be switched off the pulse ends there: no second switch is tried. 25 is ENOTTY.
  EXPECT_EQ(Exchanges(), (Tokens{"dtr(0)=fail 25"}));

  line_->FailEverySetDtr(0);
  // The two results are used in order: 0 lets DTR off succeed, and EIO then meets DTR on.
  line_->FailNextSetDtr(0);
  line_->FailNextSetDtr(EIO);  // gone between the two switches
  EXPECT_EQ(link_.ResetPulse(), LinkOutcome::FromSystemError(EIO));
}

// A port object that is closed answers with EBADF, unlike a link with no port object at all, which
// says COMPORT_NO_CLASS.
TEST_F(LinkTest, ExchangesOnAClosedPortFailWithTheSystemError) {
  ASSERT_EQ(link_.ClosePort(), COMPORT_OK);
  EXPECT_EQ(link_.SendConfirmedChar('D'), LinkOutcome::FromSystemError(EBADF));
  EXPECT_EQ(link_.ResetPulse(), LinkOutcome::FromSystemError(EBADF));
}

TEST_F(LinkTest, BytesOnTheLineBeforeAnExchangeAreDropped) {
  // Stale bytes chosen to mislead: had they stayed, 'D' would have read the 15 first and been
  // refused.
  line_->QueueArrived("\x15\x06");
  line_->QueueBytes("\x06");
  EXPECT_EQ(link_.SendConfirmedChar('D'), COMPORT_OK);
  line_->QueueArrived("\n");
  line_->QueueBytes("16 MHz\r");
  std::string answer;
  EXPECT_EQ(link_.Query('Q', answer), COMPORT_OK);
  EXPECT_EQ(answer, "16 MHz\r");
  // The opposite case: here the stale byte would have confirmed a block that the answer refuses.
  line_->QueueArrived("\x06");
  line_->QueueBytes("\x15");
  EXPECT_EQ(link_.SendConfirmedBlock("80FF"), COMPORT_NACK);
  // The drop comes before the write in each exchange. After the write it could throw away a quick
  // answer. A "drop" entry appears only when bytes were waiting.
  EXPECT_EQ(Exchanges(), (Tokens{"drop(15 06)", "w(D)", "r(1500)=06", "drop(0A)", "w(Q)",
                                 "r(100)=31", "r(100)=36", "r(100)=20", "r(100)=4D", "r(100)=48",
                                 "r(100)=7A", "r(100)=0D", "drop(06)", "w(80FF)", "r(1500)=15"}));

  // The port is opened with nothing pending either.
  ASSERT_EQ(link_.ClosePort(), COMPORT_OK);
  line_->QueueArrived("\x06");
  ASSERT_EQ(link_.OpenPort(), COMPORT_OK);
  EXPECT_EQ(line_->Transcript().back(), "drop(06)");
}

TEST_F(LinkTest, StopRequestEndsTheExchangeAndRefusesTheNext) {
  line_->QueueTimeout();
  // The stop arrives between the write and the read. The read then times out, yet the result is
  // COMPORT_INTERRUPTED and not COMPORT_ACK_TIMEOUT.
  line_->OnWrite([](FakeSerialLine&, std::string_view) { RequestStop(SIGINT); });
  EXPECT_EQ(link_.SendConfirmedChar('D'), COMPORT_INTERRUPTED);  // the wait ended by the stop
  std::string answer = "kept";
  EXPECT_EQ(link_.Query('1', answer), COMPORT_INTERRUPTED);
  EXPECT_EQ(link_.SendConfirmedBlock("W"), COMPORT_INTERRUPTED);
  // Closing must still work while the stop is pending, or an interrupted session could not give
  // the device back. Opening is refused.
  EXPECT_EQ(link_.ClosePort(), COMPORT_OK);
  EXPECT_EQ(link_.OpenPort(), COMPORT_INTERRUPTED);
  // The request belongs to the whole process and would refuse the exchanges of later tests. The
  // checks above are therefore non-fatal: a fatal one would leave the test before this line.
  ClearStopRequest();
  EXPECT_EQ(answer, "kept");
  EXPECT_EQ(line_->Written(), "D");  // nothing more was sent
  EXPECT_FALSE(line_->IsOpen());
}

}  // namespace
}  // namespace rompush
