// The emulator side of the protocol: takes the bytes the host sends, keeps
// what they set (EPROM type, bank, reset time, address, size, image, CRC) and
// says what to send back. Knows nothing about the line it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crc16_arc.h"
#include "fault_rules.h"
#include "sim_record.h"

namespace rompush::vrxsim {

// What to send back for one confirmation or query.
struct Reply {
  std::string Bytes;    // empty: stay silent
  int DelayMs = 0;      // wait before the first byte
  int PauseMs = 0;      // wait after the first byte, before the rest
  int TrickleMs = 0;    // every byte this long after the one before
  bool HangUp = false;  // close the line instead of answering
};

struct EmulatorAnswers {
  std::string Firmware;            // answer to "1" and "2", without the CR
  std::string Crystal;             // answer to "Q"
  std::string Status;              // answer to "U"
  std::string FirmwareEnd = "\r";  // what ends the answer to "1" and "2"
  std::string OtherEnd = "\r";     // what ends the answers to "Q" and "U"
};

class EmulatorModel {
 public:
  // hangUpAfter: the byte with this number (counted over the simulator's
  // life, from 1) is taken but not answered: the line goes down instead.
  // 0: never.
  EmulatorModel(EmulatorAnswers answers, std::vector<FaultRule> faults, std::uint64_t hangUpAfter,
                TrafficLog& log);

  // Takes bytes from the host and appends the replies they call for, in order.
  // Bytes after a hang-up are not taken.
  void Receive(const std::uint8_t* data, std::size_t size, std::vector<Reply>& replies);
  // The host closed the port: an unfinished command or transfer is logged as
  // such, and the next byte starts a new session.
  void EndSession();
  // Each fault rule that fires is told on stdout ("fault block=3,silent"),
  // so that a test knows when the host waits on it.
  void AnnounceFaults(bool on) { announceFaults_ = on; }

  SessionFacts Facts() const {
    SessionFacts facts = facts_;
    facts.CrcComputed = crc_.Value();
    return facts;
  }
  const std::vector<std::uint8_t>& Image() const { return image_; }
  unsigned Sessions() const { return sessions_; }
  std::uint64_t BytesTaken() const { return received_; }

 private:
  enum class State { Idle, Argument, BlockCount, BlockData, CharData };

  void StartSession();
  void OnCommandByte(std::uint8_t byte, std::vector<Reply>& replies);
  void OnArgumentByte(std::uint8_t byte, std::vector<Reply>& replies);
  void OnBlockByte(std::uint8_t byte, std::vector<Reply>& replies);
  void OnCharDataByte(std::uint8_t byte, std::vector<Reply>& replies);
  // The reply is a confirmation the host takes: ACK first, no hang-up.
  static bool Confirms(const Reply& reply);
  bool CompleteArgument();
  bool StartTransfer(bool blocks);
  void FinishData();
  // Confirmation of the byte just received (ACK when ok, NACK otherwise);
  // data: a data block or data character rather than a command character;
  // with any fault rule applied. Returns the reply as the log shows it.
  std::string Confirm(bool ok, bool data, std::vector<Reply>& replies);
  std::string Answer(const std::string& text, const std::string& end, std::vector<Reply>& replies);
  std::string ApplyFault(const ReplyPoint& point, Reply& reply);
  void FinishExchange(bool complete);

  EmulatorAnswers answers_;
  std::vector<FaultRule> faults_;
  std::uint64_t hangUpAfter_;
  bool announceFaults_ = false;
  std::uint64_t received_ = 0;
  bool hangUpNow_ = false;
  TrafficLog& log_;

  SessionFacts facts_;
  std::vector<std::uint8_t> image_;
  Crc16Arc crc_;
  unsigned sessions_ = 0;
  bool fresh_ = true;

  State state_ = State::Idle;
  char letter_ = 0;       // command being received
  int position_ = 0;      // characters of it received so far
  int digitsWanted_ = 0;  // argument digits the command takes
  std::string exchangeText_;
  std::string exchangeReplies_;

  std::uint64_t size_ = 0;
  bool sizeKnown_ = false;
  // Data phase.
  unsigned blockCount_ = 0;
  unsigned blockDigits_ = 0;
  bool blockBad_ = false;
  std::uint8_t pending_ = 0;
  bool secondDigit_ = false;  // character transfer: the next digit is a low nibble
  std::uint8_t block_[256] = {};

  std::uint64_t confirmations_ = 0;
  std::uint64_t commandChars_ = 0;
  std::uint64_t blockIndex_ = 0;
  std::uint64_t dataChars_ = 0;
};

}  // namespace rompush::vrxsim
