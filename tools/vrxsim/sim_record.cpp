/*
 * Turns session and connection facts into lines of a key, a space and a value. While the simulator
 * runs, the log spools traffic and ended connections into two temporary files. WriteRecord then
 * writes the line's facts and the latest session, and has CopyTo append both spools. PutSession
 * serves both the record's head and the connection lines, with the caller's callback deciding the
 * prefix.
 */
#include "sim_record.h"

#include "crc16_arc.h"

#include <cstdio>
#include <functional>

namespace rompush::vrxsim {
namespace {

// An unset value becomes "-", so it stays distinct from a received 0, which prints as "0".
std::string OrDash(const std::optional<unsigned>& value) {
  return value ? std::to_string(*value) : "-";
}

std::string OrDash(const std::optional<std::string>& value) { return value ? *value : "-"; }

using Put = std::function<void(const std::string&, const std::string&)>;

void PutSession(const SessionFacts& session, const Put& put) {
  std::string commands;
  for (const std::string& command : session.Commands) {
    if (!commands.empty()) commands += ' ';
    commands += EscapeBytes(command);
  }
  put("commands", commands);
  put("eprom-type", OrDash(session.EpromType));
  put("sram-bank", OrDash(session.SramBank));
  put("mirror-bank", OrDash(session.MirrorBank));
  put("relay", OrDash(session.Relay));
  put("reset-time", OrDash(session.ResetTime));
  put("address", OrDash(session.Address));
  put("size", OrDash(session.Size));
  put("transfer", session.Transfer);
  put("blocks", std::to_string(session.Blocks));
  put("data-bytes", std::to_string(session.DataBytes));
  put("data-confirmed", std::to_string(session.DataConfirmed));
  put("data-complete", session.DataComplete ? "yes" : "no");
  put("crc-received", OrDash(session.CrcReceived));
  put("crc-computed", Hex4(session.CrcComputed));
  put("verify", session.Verify ? "yes" : "no");
  put("jump", OrDash(session.Jump));
}

}  // namespace

// Escaping the backslash too keeps the result unambiguous: a CR gives \x0D, while a literal
// backslash gives \x5C.
std::string EscapeBytes(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xFF would otherwise widen to a negative number and
    // fail the range test and the two-digit format.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      char text[8];
      std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(byte));
      out += text;
    }
  }
  return out;
}

TrafficLog::TrafficLog(bool enabled) {
  if (enabled) {
    // tmpfile returns null on failure, and the null checks in the other methods then treat that
    // spool as disabled. The file is removed when it is closed.
    log_ = std::tmpfile();
    connections_ = std::tmpfile();
  }
}

TrafficLog::~TrafficLog() {
  if (log_ != nullptr) std::fclose(log_);
  if (connections_ != nullptr) std::fclose(connections_);
}

void TrafficLog::Add(const std::string& line) {
  if (log_ == nullptr) return;
  std::fputs("log ", log_);
  std::fwrite(line.data(), 1, line.size(), log_);
  std::fputc('\n', log_);
}

void TrafficLog::AddConnection(std::uint64_t number, const ConnectionFacts& connection) {
  if (connections_ == nullptr) return;
  // With number 3 and End "closed", the first line reads "connection 3 end closed".
  const std::string prefix = "connection " + std::to_string(number) + " ";
  std::string text;
  const Put put = [&text, &prefix](const std::string& key, const std::string& value) {
    text += prefix + key + ' ' + value + '\n';
  };
  put("end", connection.End);
  put("bytes-received", std::to_string(connection.BytesReceived));
  if (connection.Session) PutSession(*connection.Session, put);
  std::fwrite(text.data(), 1, text.size(), connections_);
}

bool TrafficLog::CopyTo(std::FILE* out) const {
  for (std::FILE* spool : {connections_, log_}) {
    if (spool == nullptr) continue;
    // The stream was last written, so it must be flushed and repositioned before it may be read.
    if (std::fflush(spool) != 0 || std::fseek(spool, 0, SEEK_SET) != 0) return false;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, spool)) > 0;) {
      if (std::fwrite(buffer, 1, n, out) != n) return false;
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (std::ferror(spool) != 0) return false;
  }
  return true;
}

bool WriteRecord(const std::string& path, const LineFacts& line, const SessionFacts& session,
                 const TrafficLog& log) {
  std::string text;
  const Put put = [&text](const std::string& key, const std::string& value) {
    text += key + ' ' + value + '\n';
  };
  put("model", line.Model);
  put("port", line.Port);
  put("opens", std::to_string(line.Opens));
  put("closes", std::to_string(line.Closes));
  put("sessions", std::to_string(line.Sessions));
  put("bytes-received", std::to_string(line.BytesReceived));
  put("hangup", line.HungUp ? "after " + std::to_string(line.HangUpAfter) + " bytes" : "no");
  PutSession(session, put);
  put("connections", std::to_string(line.ConnectionCount));
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size() && log.CopyTo(out);
  // fclose comes first in the expression so that the file is closed even after a failed write. Its
  // result counts because buffered data may fail to reach the disk only here.
  ok = std::fclose(out) == 0 && ok;
  return ok;
}

}  // namespace rompush::vrxsim
