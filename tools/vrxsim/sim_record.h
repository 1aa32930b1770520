// What the simulator saw, kept in memory while it runs and written as a
// record file when it ends: one "key value" pair per line (the line, then
// the latest session), every connection in order as "connection N key value"
// lines, then the traffic log as "log ..." lines in the order things happened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rompush::vrxsim {

// The settings and data of the latest session, as the emulator understood them.
struct SessionFacts {
  std::vector<std::string> Commands;  // command texts in order (data excluded)
  std::optional<unsigned> EpromType, SramBank, MirrorBank, Relay, ResetTime;
  std::optional<std::string> Address, Size, CrcReceived, Jump;  // hex digits as received
  std::string Transfer = "-";                                   // "block", "char" or "-"
  std::uint64_t Blocks = 0;
  std::uint64_t DataBytes = 0;
  std::uint16_t CrcComputed = 0;
  bool Verify = false;
  bool DataComplete = false;
};

// One connection: from a program opening the port to the last close of it.
struct ConnectionFacts {
  std::uint64_t BytesReceived = 0;
  std::string End = "open";  // "closed", "hangup", or "open" when the simulator ended first
  std::optional<SessionFacts> Session;  // none when nothing was received
};

struct LineFacts {
  std::string Model;
  std::string Port;
  unsigned Opens = 0;
  unsigned Closes = 0;
  unsigned Sessions = 0;
  std::uint64_t BytesReceived = 0;
  bool HungUp = false;
  std::uint64_t HangUpAfter = 0;
  std::vector<ConnectionFacts> Connections;
};

// Lines of the traffic log; collects nothing unless a record was asked for,
// so that a benchmark run pays for no formatting.
class TrafficLog {
 public:
  explicit TrafficLog(bool enabled) : enabled_(enabled) {}
  bool Enabled() const { return enabled_; }
  void Add(std::string line) {
    if (enabled_) lines_.push_back(std::move(line));
  }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  bool enabled_;
  std::vector<std::string> lines_;
};

// Printable form of received or sent bytes: printable ASCII as it is,
// everything else (and the backslash) as \xHH.
std::string EscapeBytes(const std::string& bytes);

bool WriteRecord(const std::string& path, const LineFacts& line, const SessionFacts& session,
                 const TrafficLog& log);

}  // namespace rompush::vrxsim
