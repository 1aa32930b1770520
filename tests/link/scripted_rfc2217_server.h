// A small RFC 2217 server on 127.0.0.1 for tests: it takes one connection,
// reads the client's stream with a telnet parser of its own (not the one
// under test), records data bytes and COM port commands, and answers as its
// rules say. What a pseudo-terminal behind ser2net cannot show is checked
// here: line settings, DTR switching, purge requests, IAC in both directions.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace rompush::test {

struct ServerRules {
  bool RefuseComPort = false;  // answer WILL COM-PORT-OPTION with DONT
  bool AnswerSettings = true;  // answer each SET command with the value asked for
  bool AnswerDtr = true;       // answer SET-CONTROL DTR (a pty behind ser2net does not)
  unsigned BaudApplied = 0;    // answer SET-BAUDRATE with this rate (0: the one asked for)
  char DtrApplied = 0;         // answer SET-CONTROL DTR with this value (0: the one asked for)
  bool Raw = false;            // no telnet at all: record bytes as they come (tcp://)
  // Open the telnet negotiation at once, as ser2net's telnet accepter does
  // (IAC WILL SUPPRESS-GO-AHEAD); ignored when Raw.
  bool SpeaksFirst = true;
  // Close the connection as soon as it is accepted (ser2net does so past its
  // max-connections).
  bool CloseAtOnce = false;
  // Close the connection once this many data bytes have arrived.
  std::size_t CloseAfterDataBytes = std::numeric_limits<std::size_t>::max();
  // Sent, as it stands (telnet-encoded by the test), after each data byte.
  std::string ReplyToEachDataByte;
};

struct ServerEvent {
  enum Kind { Data, ComPort, Negotiation } Type = Data;
  unsigned char Code = 0;  // Data: the byte; ComPort: the command; Negotiation: the option
  unsigned char Verb = 0;  // Negotiation
  std::string Value;       // ComPort, IAC undoubled
  std::chrono::steady_clock::time_point Time;
};

class ScriptedRfc2217Server {
 public:
  explicit ScriptedRfc2217Server(ServerRules rules = {});
  ~ScriptedRfc2217Server();
  ScriptedRfc2217Server(const ScriptedRfc2217Server&) = delete;
  ScriptedRfc2217Server& operator=(const ScriptedRfc2217Server&) = delete;

  int Port() const;
  std::string Url(const char* scheme = "rfc2217") const;
  // Sends raw bytes to the client.
  void Send(const std::string& bytes);
  std::vector<ServerEvent> Events() const;
  std::string RawReceived() const;
  // Data bytes received, in order.
  std::string Data() const;
  // Waits (bounded) until the predicate holds on the events.
  bool WaitUntil(const std::function<bool(const std::vector<ServerEvent>&)>& done,
                 std::chrono::milliseconds deadline = std::chrono::seconds(5)) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rompush::test
