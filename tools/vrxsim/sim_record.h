// What the simulator saw, written as a record file when it ends: one "key
// value" pair per line (the line, then the latest session), every connection
// in order as "connection N key value" lines, then the traffic log as
// "log ..." lines in the order things happened. Connections and log lines
// are spooled to temporary files as they happen, so that the simulator's
// memory stays the same over any number of connections.
#pragma once

#include <cstdint>
#include <cstdio>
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
  std::uint64_t DataConfirmed = 0;  // data bytes whose block or byte was answered with ACK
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
  std::uint64_t ConnectionCount = 0;
  ConnectionFacts Current;  // the latest connection
};

// The traffic log and the finished connections, spooled to temporary files;
// collects nothing unless a record was asked for, so that a benchmark run
// pays for no formatting.
class TrafficLog {
 public:
  explicit TrafficLog(bool enabled);
  ~TrafficLog();
  TrafficLog(const TrafficLog&) = delete;
  TrafficLog& operator=(const TrafficLog&) = delete;

  bool Enabled() const { return log_ != nullptr; }
  void Add(const std::string& line);
  // Connection number's facts, once it has ended.
  void AddConnection(std::uint64_t number, const ConnectionFacts& connection);
  // Appends the spooled connection lines, then the log lines, to out.
  bool CopyTo(std::FILE* out) const;

 private:
  std::FILE* log_ = nullptr;
  std::FILE* connections_ = nullptr;
};

// Printable form of received or sent bytes: printable ASCII as it is,
// everything else (and the backslash) as \xHH.
std::string EscapeBytes(const std::string& bytes);

bool WriteRecord(const std::string& path, const LineFacts& line, const SessionFacts& session,
                 const TrafficLog& log);

}  // namespace rompush::vrxsim
