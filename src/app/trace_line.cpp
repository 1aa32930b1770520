/*
 * Formats one trace event as one line of text: time, lane, direction, meaning, how the wait ended,
 * and the bytes. The helpers append to the caller's string, and AppendTraceLine picks those that
 * suit the event's direction.
 */
#include "app/trace_line.h"

#include <cstdio>
#include <string_view>

#include "console/utf8_columns.h"
#include "emulator/hex_format.h"
#include "link/system_error_text.h"

namespace rompush {
namespace {

void AppendNumber(std::string& out, std::int64_t value) { out += std::to_string(value); }

// The time right-aligned in ten columns: a run of hours still lines up.
void AppendTime(std::string& out, std::int64_t microseconds) {
  // Room for any 64-bit value: at most 20 characters with the sign, and the terminating zero. A
  // time wider than ten columns is printed in full and pushes the rest to the right.
  char text[24];
  std::snprintf(text, sizeof text, "%10lld", static_cast<long long>(microseconds));
  out += text;
}

void AppendWhat(std::string& out, const TraceEvent& event) {
  // A data position takes precedence: with one, the command fields are not looked at.
  if (const TracePosition* data = event.Data) {
    const bool block = data->What == TracePosition::Kind::DataBlock;
    out += block ? "data block " : "data byte ";
    AppendNumber(out, data->Index);
    out += " of ";
    AppendNumber(out, data->Count);
    out += " at 0x";
    AppendHex(out, data->Address, 8);
    if (!block) {
      out += data->Digit == 1 ? ", high digit" : ", low digit";
    }
    return;
  }
  out += event.Query ? "query " : "command ";
  out += event.Command;
  // The position counts from 1 and is shown for commands of more than one character: the second of
  // a two-character command reads "char 2 of 2", while 0 leaves it out.
  if (event.CommandChar > 0 && event.Command.size() > 1) {
    out += " char ";
    AppendNumber(out, event.CommandChar);
    out += " of ";
    AppendNumber(out, static_cast<std::int64_t>(event.Command.size()));
  }
}

void AppendError(std::string& out, int error) {
  out += "error ";
  AppendNumber(out, error);
  const std::string text = SystemErrorText(static_cast<std::uint32_t>(error));
  if (!text.empty()) {
    out += " (" + text + ")";
  }
}

// How the wait ended, and when.
void AppendEnd(std::string& out, const TraceEvent& event) {
  // The cases that break share the ending below, as in ": ACK after 850 us". Those that return
  // have said all there is, so a timeout gives its limit and not the time waited.
  switch (event.End) {
    case TraceEnd::None:
      return;
    case TraceEnd::Ack:
      out += ": ACK";
      break;
    case TraceEnd::Nack:
      out += ": NACK";
      break;
    case TraceEnd::OtherChar:
      out += ": other character";
      break;
    case TraceEnd::Answer:
      out += ": answer";
      break;
    case TraceEnd::Timeout:
      out += ": timeout after ";
      if (event.TimeoutMs > 0) {
        AppendNumber(out, event.TimeoutMs);
        out += " ms";
      } else {
        out += "no limit";
      }
      // Bytes that came before the time ran out are part of an answer; they follow at the end of
      // the line.
      if (!event.Bytes.empty()) {
        out += " (answer incomplete)";
      }
      return;
    case TraceEnd::TooLong:
      out += ": no CR within 1024 characters";
      return;
    case TraceEnd::HangUp:
      out += ": hang-up, ";
      AppendError(out, event.SystemError);
      return;
    case TraceEnd::Failed:
      out += ": ";
      AppendError(out, event.SystemError);
      return;
    case TraceEnd::Stopped:
      out += ": stopped";
      return;
  }
  out += " after ";
  AppendNumber(out, event.WaitMicroseconds);
  out += " us";
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendBytes(std::string& out, std::string_view bytes) {
  if (bytes.empty()) {
    return;
  }
  out += "  ";
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    // char may be signed, and a byte from 0x80 up would then give a negative index into the
    // digits. As unsigned, 0x8D splits into 8 and 13 and is written as "8D".
    const auto byte = static_cast<unsigned char>(bytes[k]);
    if (k != 0) {
      out += ' ';
    }
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
  }
  out += "  \"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII runs from 0x20 to 0x7E; anything else becomes a dot, so the bytes 41 0D end
    // the line as "A." and no control character gets into the trace.
    out += byte >= 0x20 && byte < 0x7F ? c : '.';
  }
  out += '"';
}

}  // namespace

std::string TraceHeader() {
  return "# rompush trace: microseconds since the port was opened; -> sent, <- received, "
         "-- the line; then what the bytes are, how the wait ended, the bytes in hex and as "
         "text (. for a byte that is not printable)\n";
}

// Adds to out without clearing it, so a caller that reuses its string has to empty it first.
void AppendTraceLine(std::string& out, const TraceEvent& event) {
  AppendTime(out, event.Microseconds);
  // Lane 0 is a real lane and is named; a negative number means that the event has no lane to
  // show.
  if (event.Lane >= 0) {
    out += "  lane ";
    AppendNumber(out, event.Lane);
  }
  switch (event.Direction) {
    case TraceDirection::Sent:
      out += "  ->  ";
      AppendWhat(out, event);
      break;
    case TraceDirection::Received:
      out += "  <-  ";
      AppendWhat(out, event);
      AppendEnd(out, event);
      break;
    case TraceDirection::Line:
      out += "  --  ";
      out += ShownSafely(event.Text);  // it may quote a server: no control reaches a terminal
      break;
  }
  AppendBytes(out, event.Bytes);
  out += '\n';
}

}  // namespace rompush
