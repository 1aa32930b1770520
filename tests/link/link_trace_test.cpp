// The trace events of EmulatorLink against the scripted back end: each
// exchange gives its bytes sent and what answered them with how the wait
// ended, commands and data positions as the caller named them, and the
// line's own events; without a trace the link makes none.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "link/emulator_link.h"
#include "link/link_trace.h"
#include "support/fake_serial_port.h"
#include "support/link_outcome_printer.h"
#include "support/platform_expectations.h"

namespace rompush {
namespace {

using test::FakeSerialLine;
using test::PortNamed;

// An event with its views copied, compared as one line of text.
struct Seen {
  // The event as RecordingTrace::Record writes it, which makes a failed comparison readable.
  std::string Line;
  // Never part of the text, since times differ from run to run. The tests check only order,
  // distance and an upper limit.
  std::int64_t Microseconds = 0;
};

class RecordingTrace final : public LinkTrace {
 public:
  // Builds a line from the direction mark, what was exchanged, the text, how the wait ended and
  // the bytes. The ACK of the third of eight blocks at 0x100 reads "< block 3/8@256 ack", followed
  // by the byte in brackets.
  void Record(const TraceEvent& e) override {
    std::string line = e.Direction == TraceDirection::Sent       ? "> "
                       : e.Direction == TraceDirection::Received ? "< "
                                                                 : "- ";
    // A data position takes the place of the command name. Addresses are written in decimal, and
    // the digit is added after a dot only when it is not 0.
    if (e.Data != nullptr) {
      line += (e.Data->What == TracePosition::Kind::DataBlock ? "block " : "byte ") +
              std::to_string(e.Data->Index) + "/" + std::to_string(e.Data->Count) + "@" +
              std::to_string(e.Data->Address) +
              (e.Data->Digit != 0 ? "." + std::to_string(e.Data->Digit) : "");
    } else if (e.Direction != TraceDirection::Line) {
      // CommandChar counts from 1 within a command sent character by character, so the '6' of "E6"
      // reads "command E6#2". Events of the line itself skip this branch and show their text.
      line += (e.Query ? "query " : "command ") + std::string(e.Command) +
              (e.CommandChar > 0 ? "#" + std::to_string(e.CommandChar) : "");
    }
    line += std::string(e.Text);
    // Indexed by the number of the TraceEnd value, so the strings must keep the order of that
    // enumeration, and a new end needs its string here. The first is empty for events that end no
    // wait.
    static const char* const kEnds[] = {"",        " ack",     " nack",   " other",  " answer",
                                        " timeout", " toolong", " hangup", " failed", " stopped"};
    line += kEnds[static_cast<int>(e.End)];
    // The timeout is written only where it ended the wait, and the system error only for a hang-up
    // or failure. In other events these fields are not checked.
    if (e.End == TraceEnd::Timeout) {
      line += " " + std::to_string(e.TimeoutMs);
    }
    if (e.End == TraceEnd::HangUp || e.End == TraceEnd::Failed) {
      line += " " + std::to_string(e.SystemError);
    }
    if (!e.Bytes.empty()) {
      line += " [" + std::string(e.Bytes) + "]";
    }
    seen.push_back({line, e.Microseconds});
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const Seen& s : seen) {
      lines.push_back(s.Line);
    }
    return lines;
  }
  std::vector<Seen> seen;
};

class LinkTraceTest : public testing::Test {
 protected:
  void SetUp() override {
    // The trace is set before the port opens, and what the opening records is then cleared, so
    // that each test starts with its own first event.
    link_.SetTrace(&trace_);
    ASSERT_EQ(link_.OpenPort(), COMPORT_OK);
    trace_.seen.clear();
  }
  std::shared_ptr<FakeSerialLine> line_ = std::make_shared<FakeSerialLine>();
  EmulatorLink link_{PortNamed("COM1"), {115200, StopBits::Two, 1500}, line_->MakePort()};
  RecordingTrace trace_;
};

TEST_F(LinkTraceTest, EachWaitEndsAsTheLinePutIt) {
  struct Case {
    const char* Name;
    // A plain function pointer, so the scripts can capture nothing and get the line as their
    // argument.
    void (*Script)(FakeSerialLine&);
    LinkOutcome Result;
    std::string Received;
  };
  // The last two rows both return a system error to the caller. Only the trace tells them apart:
  // kDeviceGoneError is shown as a hang-up, EACCES as a failure.
  const Case cases[] = {
      {"ACK", [](FakeSerialLine& l) { l.QueueBytes("\x06"); }, COMPORT_OK, "< command D ack [\x06]"},
      {"NACK", [](FakeSerialLine& l) { l.QueueBytes("\x15"); }, COMPORT_NACK,
       "< command D nack [\x15]"},
      {"other", [](FakeSerialLine& l) { l.QueueBytes("A"); }, COMPORT_OTHER_CHAR,
       "< command D other [A]"},
      {"timeout", [](FakeSerialLine& l) { l.QueueTimeout(); }, COMPORT_ACK_TIMEOUT,
       "< command D timeout 1500"},
      {"hang-up", [](FakeSerialLine& l) { l.QueueFailure(test::kDeviceGoneError); },
       LinkOutcome::FromSystemError(test::kDeviceGoneError),
       "< command D hangup " + std::to_string(test::kDeviceGoneError)},
      {"failure", [](FakeSerialLine& l) { l.QueueFailure(EACCES); },
       LinkOutcome::FromSystemError(EACCES), "< command D failed " + std::to_string(EACCES)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    trace_.seen.clear();
    c.Script(*line_);
    EXPECT_EQ(link_.SendConfirmedChar('D'), c.Result);
    // The sent event is the same in every case, since it is recorded whatever the answer turns out
    // to be.
    EXPECT_EQ(trace_.Lines(), (std::vector<std::string>{"> command D [D]", c.Received}));
  }
}

TEST_F(LinkTraceTest, CommandsQueriesAndDataAreNamed) {
  line_->QueueBytes("\x06\x06");
  ASSERT_EQ(link_.SendEachCharConfirmed("E6"), COMPORT_OK);
  line_->QueueBytes("VRX2\r");
  std::string answer;
  ASSERT_EQ(link_.Query('1', answer), COMPORT_OK);
  // The caller gets nothing of this broken answer, but the trace shows it: "< query 2 timeout 100
  // [VR]".
  line_->QueueBytes("VR");
  line_->QueueTimeout();
  EXPECT_EQ(link_.Query('2', answer), COMPORT_QUERY_FAILED);
  line_->QueueBytes("\x06\x15");
  // Names the next exchange only, both its sent and its received event. It shows as "block
  // 3/8@256", and the '&' after it is a command again.
  link_.SetTraceData({TracePosition::Kind::DataBlock, 3, 8, 0x100});
  ASSERT_EQ(link_.SendConfirmedBlock("0102"), COMPORT_OK);
  EXPECT_EQ(link_.SendConfirmedChar('&'), COMPORT_NACK);  // the data position was used up
  EXPECT_EQ(trace_.Lines(),
            (std::vector<std::string>{"> command E6#1 [E]", "< command E6#1 ack [\x06]",
                                      "> command E6#2 [6]", "< command E6#2 ack [\x06]",
                                      "> query 1 [1]", "< query 1 answer [VRX2\r]", "> query 2 [2]",
                                      "< query 2 timeout 100 [VR]", "> block 3/8@256 [0102]",
                                      "< block 3/8@256 ack [\x06]", "> command & [&]",
                                      "< command & nack [\x15]"}));
  // Equal times are allowed, because two events can fall within the same microsecond.
  for (std::size_t k = 1; k < trace_.seen.size(); ++k) {
    EXPECT_LE(trace_.seen[k - 1].Microseconds, trace_.seen[k].Microseconds) << k;
  }
}

TEST_F(LinkTraceTest, TheLinesOwnEvents) {
  line_->QueueBytes("\x06");
  ASSERT_EQ(link_.SendConfirmedChar('V'), COMPORT_OK);
  ASSERT_EQ(link_.ResetPulse(), COMPORT_OK);
  line_->FailNextSetDtr(ENOTTY);
  EXPECT_EQ(link_.ResetPulse(), LinkOutcome::FromSystemError(ENOTTY));
  ASSERT_EQ(link_.ClosePort(), COMPORT_OK);
  const std::vector<std::string> lines = trace_.Lines();
  // Two events for 'V', two for the complete pulse, one for the failed pulse and one for closing.
  // The check is fatal because the lines are read by index below.
  ASSERT_EQ(lines.size(), 6u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "> command V [V]");
  EXPECT_EQ(lines[2], "- reset pulse: DTR off");
  EXPECT_EQ(lines[3], "- reset pulse: DTR on");
  // 50000 microseconds are the 50 ms for which the pulse holds DTR off.
  EXPECT_GE(trace_.seen[3].Microseconds - trace_.seen[2].Microseconds, 50000);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix.
  // What follows the error number is left open.
  EXPECT_EQ(lines[4].rfind("- reset pulse: DTR off failed: error " + std::to_string(ENOTTY), 0), 0u)
      << lines[4];
  EXPECT_EQ(lines[5], "- closed");
}

TEST(LinkTraceOpen, OpeningStartsTheClockAndAFailureIsTraced) {
  auto line = std::make_shared<FakeSerialLine>();
  EmulatorLink link(PortNamed("COM1"), {}, line->MakePort());
  RecordingTrace trace;
  // Set before OpenPort, or the failed opening would leave no event.
  link.SetTrace(&trace);
  line->FailNextOpen(EBUSY);
  EXPECT_EQ(link.OpenPort(), COMPORT_OPEN_FAILED);
  ASSERT_EQ(trace.seen.size(), 1u);
  EXPECT_NE(trace.seen[0].Line.find("failed: error " + std::to_string(EBUSY)), std::string::npos)
      << trace.seen[0].Line;
  // Less than a second shows that time is counted from the opening and is not a bare reading of
  // the system's clock.
  EXPECT_LT(trace.seen[0].Microseconds, 1000000);

  link.SetTrace(nullptr);  // and none once it is taken away
  trace.seen.clear();
  ASSERT_EQ(link.OpenPort(), COMPORT_OK);
  line->QueueBytes("\x06");
  // The exchange must give the same result without a trace.
  EXPECT_EQ(link.SendConfirmedChar('D'), COMPORT_OK);
  EXPECT_TRUE(trace.seen.empty());
}

}  // namespace
}  // namespace rompush
