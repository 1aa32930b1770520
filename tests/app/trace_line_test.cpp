// The trace's lines as the file shows them: time, lane, direction, what the
// bytes are and how the wait ended, the bytes in hex and as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/trace_line.h"

namespace rompush {
namespace {

std::string LineOf(const TraceEvent& event) {
  std::string line;
  AppendTraceLine(line, event);
  return line;
}

// An event of direction at time, to be filled in.
TraceEvent At(std::int64_t microseconds, TraceDirection direction) {
  TraceEvent event;
  event.Microseconds = microseconds;
  event.Direction = direction;
  return event;
}

TEST(TraceLine, EachKindOfEvent) {
  const TracePosition block{TracePosition::Kind::DataBlock, 3, 64, 0x100};
  const TracePosition byte{TracePosition::Kind::DataByte, 17, 48, 0x110, 2};
  struct Case {
    TraceEvent Event;
    std::string Line;
  };
  std::vector<Case> cases;
  TraceEvent e = At(96, TraceDirection::Sent);
  e.Bytes = "D";
  e.Command = "D";
  e.CommandChar = 1;
  cases.push_back({e, "        96  ->  command D  44  \"D\"\n"});
  e = At(1031, TraceDirection::Received);
  e.Bytes = "\x06";
  e.Command = "E6";
  e.CommandChar = 1;
  e.End = TraceEnd::Ack;
  e.WaitMicroseconds = 107;
  cases.push_back({e, "      1031  <-  command E6 char 1 of 2: ACK after 107 us  06  \".\"\n"});
  e = At(3770, TraceDirection::Received);
  e.Bytes = "\x15";
  e.Data = &block;
  e.End = TraceEnd::Nack;
  e.WaitMicroseconds = 107;
  cases.push_back(
      {e, "      3770  <-  data block 3 of 64 at 0x00000100: NACK after 107 us  15  \".\"\n"});
  e = At(5, TraceDirection::Sent);
  e.Bytes = "3";
  e.Data = &byte;
  cases.push_back({e, "         5  ->  data byte 17 of 48 at 0x00000110, low digit  33  \"3\"\n"});
  e = At(301129, TraceDirection::Received);
  e.Command = "E6";
  e.CommandChar = 1;
  e.End = TraceEnd::Timeout;
  e.TimeoutMs = 300;
  cases.push_back({e, "    301129  <-  command E6 char 1 of 2: timeout after 300 ms\n"});
  e = At(7, TraceDirection::Received);
  e.Bytes = "VR";
  e.Command = "2";
  e.Query = true;
  e.End = TraceEnd::Timeout;
  e.TimeoutMs = 100;
  cases.push_back(
      {e, "         7  <-  query 2: timeout after 100 ms (answer incomplete)  56 52  \"VR\"\n"});
  e = At(8, TraceDirection::Received);
  e.Command = "V";
  e.End = TraceEnd::Timeout;
  cases.push_back({e, "         8  <-  command V: timeout after no limit\n"});
  e = At(12345678901, TraceDirection::Line);
  e.Bytes = "\x06\r";
  e.Text = "stale input dropped";
  e.Lane = 1;
  cases.push_back({e, "12345678901  lane 1  --  stale input dropped  06 0D  \"..\"\n"});
  for (const Case& c : cases) {
    EXPECT_EQ(LineOf(c.Event), c.Line);
  }
}

// Every line is one line: the header as much as a line of bytes that hold
// line ends of their own.
TEST(TraceLine, BytesNeverBreakTheLine) {
  TraceEvent e = At(0, TraceDirection::Received);
  const std::string bytes("\n\r\0\xFF", 4);
  e.Bytes = bytes;
  e.Command = "1";
  e.Query = true;
  e.End = TraceEnd::Answer;
  EXPECT_EQ(LineOf(e), "         0  <-  query 1: answer after 0 us  0A 0D 00 FF  \"....\"\n");
  TraceEvent said = At(1, TraceDirection::Line);
  said.Text = "the server's words: 'busy\x1B[2J\n'";
  EXPECT_EQ(LineOf(said), "         1  --  the server's words: 'busy?[2J?'\n");
  const std::string header = TraceHeader();
  EXPECT_EQ(header.find('\n'), header.size() - 1);
  EXPECT_EQ(header[0], '#');
}

}  // namespace
}  // namespace rompush
