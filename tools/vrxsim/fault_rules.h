// Misbehaviour on request: where the simulator departs from a good emulator
// (which confirmation, which command character, which data block) and how
// (NACK, silence, another byte, a late answer, a hang-up, the answer twice).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rompush::vrxsim {

// One place where the simulator is about to reply. Counters are 1-based and
// run over one session (from the host opening the port to closing it).
struct ReplyPoint {
  bool IsQuery = false;  // a query answer rather than a confirmation
  char Letter = 0;       // command letter; 0 inside the data phase
  int Position = 0;      // character of the command text, 1 = the letter
  std::uint64_t Confirmation =
      0;                          // every confirmation: command characters, blocks, data characters
  std::uint64_t CommandChar = 0;  // every byte received outside the data phase
  std::uint64_t Block = 0;        // data blocks in block transfer
  std::uint64_t DataChar = 0;     // data characters in character transfer
};

enum class FaultWhere { Confirmation, CommandChar, Command, Block, DataChar, Every };
enum class FaultAction { Nack, Silent, OtherByte, Delay, Pause, Trickle, HangUp, Double };

struct FaultRule {
  std::string Text;  // as given on the command line
  FaultWhere Where = FaultWhere::Every;
  std::uint64_t Index = 0;  // for Confirmation, CommandChar, Block, DataChar
  char Letter = 0;          // for Command
  int Position = 1;         // for Command; 0 = every character of the command
  FaultAction Action = FaultAction::Nack;
  std::uint8_t Byte = 0;  // for OtherByte
  int Millis = 0;         // for Delay, Pause and Trickle
};

// Reads "SELECTOR,ACTION". Selectors: confirm=N, cmdchar=N, cmd=L, cmd=L/K,
// cmd=L/*, block=N, data=N, all. Actions: nack, silent, byte=HH, delay=MS,
// pause=MS, trickle=MS, hangup, double. Empty on a malformed rule.
std::optional<FaultRule> ParseFaultRule(std::string_view text);

// The first rule that applies at this point, or null.
const FaultRule* FindFault(const std::vector<FaultRule>& rules, const ReplyPoint& point);

}  // namespace rompush::vrxsim
