// The trace of the line: every byte sent and received with its time, what
// it belongs to and how its wait ended, and the line's own events (opening
// with the settings set, DTR changes, stale input dropped, closing, a
// network port's connection). The link and its back end make one
// TraceEvent per exchange and hand it to the LinkTrace their owner gave;
// without one they make none, and nothing is formatted.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace rompush {

enum class TraceDirection : std::uint8_t {
  Sent,      // host to emulator
  Received,  // emulator to host, or the wait for it that ended without a byte
  Line,      // the line's own event: no byte of the emulator's
};

// How the wait for a confirmation or an answer ended.
enum class TraceEnd : std::uint8_t {
  None,       // bytes sent, or a line event
  Ack,
  Nack,
  OtherChar,  // a byte that is neither ACK nor NACK
  Answer,     // a query's answer, up to its CR
  Timeout,    // nothing (more) within TimeoutMs
  TooLong,    // a query's answer ran on without its CR
  HangUp,     // the line went away
  Failed,     // another system error (SystemError)
  Stopped,    // a stop request ended it
};

// What the bytes of an exchange are, as the sequence names them: a command
// (its text), or a data block or data byte with its position.
struct TracePosition {
  enum class Kind : std::uint8_t { Command, DataBlock, DataByte };
  Kind What = Kind::Command;
  std::int64_t Index = 0;     // data: the block or byte, from 1
  std::int64_t Count = 0;     // data: of that many
  std::uint32_t Address = 0;  // data: the address of its first byte
  int Digit = 0;              // a data byte: 1 its high hex digit, 2 its low one
};

struct TraceEvent {
  std::int64_t Microseconds = 0;  // since the port was opened, on a monotonic clock
  TraceDirection Direction = TraceDirection::Line;
  std::string_view Bytes;    // on the line, in order
  std::string_view Command;  // the command text ("E6", "1"); empty for data
  int CommandChar = 0;       // the character of Command sent, from 1; 0 for all at once
  bool Query = false;        // Command is a query, answered by text up to a CR
  const TracePosition* Data = nullptr;  // the data's position; null for a command
  TraceEnd End = TraceEnd::None;
  std::int64_t WaitMicroseconds = 0;  // a received line: from the send to its end
  int TimeoutMs = 0;                  // a wait's limit (0: none)
  int SystemError = 0;                // End Failed or HangUp: the system's number
  std::string_view Text;              // a line event's words
  int Lane = -1;                      // the byte lane; -1 for a single port
};

// Where the events go: the program's trace file, a library caller.
class LinkTrace {
 public:
  virtual ~LinkTrace() = default;
  virtual void Record(const TraceEvent& event) = 0;
};

// Stamps each event of one lane with its number.
class LaneTrace final : public LinkTrace {
 public:
  LaneTrace(LinkTrace& to, int lane) : to_(to), lane_(lane) {}
  void Record(const TraceEvent& event) override {
    TraceEvent stamped = event;
    stamped.Lane = lane_;
    to_.Record(stamped);
  }

 private:
  LinkTrace& to_;
  int lane_;
};

// The link's side of the trace: its clock from the port's opening, shared
// with its back end, which says its own events through Line().
class LineTracer {
 public:
  using Clock = std::chrono::steady_clock;

  void Attach(LinkTrace* trace) { trace_ = trace; }
  bool On() const { return trace_ != nullptr; }
  void StartClock() { opened_ = Clock::now(); }
  std::int64_t Since(Clock::time_point at) const {
    return std::chrono::duration_cast<std::chrono::microseconds>(at - opened_).count();
  }
  std::int64_t Now() const { return Since(Clock::now()); }

  // The event with its time stamped now.
  void Record(TraceEvent& event) const {
    if (trace_ != nullptr) {
      event.Microseconds = Now();
      trace_->Record(event);
    }
  }
  // The event with the time it has.
  void Deliver(const TraceEvent& event) const {
    if (trace_ != nullptr) {
      trace_->Record(event);
    }
  }
  // A line event in words; bytes it holds (stale input) go beside them.
  void Line(std::string_view text, std::string_view bytes = {}) const {
    if (trace_ != nullptr) {
      TraceEvent event;
      event.Text = text;
      event.Bytes = bytes;
      Record(event);
    }
  }

 private:
  LinkTrace* trace_ = nullptr;
  Clock::time_point opened_ = Clock::now();
};

}  // namespace rompush
