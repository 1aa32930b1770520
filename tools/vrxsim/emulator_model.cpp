#include "emulator_model.h"

#include <algorithm>
#include <cstdio>

namespace rompush::vrxsim {
namespace {

constexpr char kAck = 0x06;
constexpr char kNack = 0x15;
constexpr std::uint64_t kMaxImage = 16U * 1024U * 1024U;
// Size of every block but the last: 300 bytes go as 128, 128 and 44.
constexpr unsigned kBlockBytes = 128;

// Upper-case hex digits only, as the emulator takes them.
int HexValue(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

// Number of argument digits after the command letter; -1 for no argument,
// -2 for a query, -3 for an unknown letter.
int ArgumentDigits(char letter) {
  switch (letter) {
    case 'D':
    case 'W':
    case ':':
    case 'V':
      return -1;
    case '1':
    case '2':
    case 'Q':
    case 'U':
      return -2;
    case 'M':
    case 'I':
    case 'E':
      return 1;
    case 'X':
      return 2;
    case 'R':
    case '&':
      return 4;
    case '#':
    case 'S':
    case 'J':
      return 8;
    default:
      return -3;
  }
}

// Words a reply for the log. A hang-up hides any bytes, and an empty reply counts as silence.
// OnCharDataByte compares the result with "ACK", so that spelling is more than display.
std::string Describe(const Reply& reply) {
  std::string text;
  if (reply.DelayMs > 0) text += "after " + std::to_string(reply.DelayMs) + "ms ";
  if (reply.HangUp) return text + "hangup";
  if (reply.Bytes.empty()) return text + "silent";
  // The braces make a string of the two characters; parentheses would read the first as a repeat
  // count.
  if (reply.Bytes.find_first_not_of(std::string{kAck, kNack}) == std::string::npos) {
    // Confirmations, one or more: "ACK", "ACK ACK".
    for (std::size_t i = 0; i < reply.Bytes.size(); ++i) {
      text += i == 0 ? "" : " ";
      text += reply.Bytes[i] == kAck ? "ACK" : "NACK";
    }
    return text;
  }
  if (reply.TrickleMs > 0) {
    text += "one byte per " + std::to_string(reply.TrickleMs) + "ms ";
  }
  if (reply.PauseMs > 0 && reply.Bytes.size() > 1) {
    return text + "\"" + EscapeBytes(reply.Bytes.substr(0, 1)) + "\" pause " +
           std::to_string(reply.PauseMs) + "ms \"" + EscapeBytes(reply.Bytes.substr(1)) + "\"";
  }
  return text + "\"" + EscapeBytes(reply.Bytes) + "\"";
}

}  // namespace

// log is kept by reference and must outlive the model.
EmulatorModel::EmulatorModel(EmulatorAnswers answers, std::vector<FaultRule> faults,
                             std::uint64_t hangUpAfter, TrafficLog& log)
    : answers_(std::move(answers)),
      faults_(std::move(faults)),
      hangUpAfter_(hangUpAfter),
      log_(log) {}

bool EmulatorModel::Confirms(const Reply& reply) {
  return !reply.HangUp && !reply.Bytes.empty() && reply.Bytes[0] == kAck;
}

// Runs on the first byte of a session, not at the close, so the facts and image of the last
// session stay readable after EndSession. received_ is left alone because hangUpAfter_ counts
// across sessions; the counters that fault rules look at start again here.
void EmulatorModel::StartSession() {
  fresh_ = false;
  ++sessions_;
  facts_ = SessionFacts{};
  image_.clear();
  crc_.Reset();
  state_ = State::Idle;
  sizeKnown_ = false;
  size_ = 0;
  confirmations_ = commandChars_ = blockIndex_ = dataChars_ = 0;
}

void EmulatorModel::EndSession() {
  if (fresh_) return;
  if (state_ == State::Argument) {
    // A cut-off command still enters facts_.Commands, with the digits that arrived.
    FinishExchange(false);
  } else if (state_ != State::Idle) {
    log_.Add("data " + std::to_string(facts_.DataBytes) + " of " + std::to_string(size_) +
             " bytes (incomplete)");
  }
  state_ = State::Idle;
  fresh_ = true;
}

void EmulatorModel::Receive(const std::uint8_t* data, std::size_t size,
                            std::vector<Reply>& replies) {
  if (size > 0 && fresh_) StartSession();
  for (std::size_t i = 0; i < size; ++i) {
    // With hangUpAfter_ = 3, bytes 1 and 2 are answered, byte 3 is processed but its reply becomes
    // a hang-up, and byte 4 is dropped, as are those of later calls.
    if (hangUpAfter_ != 0 && received_ >= hangUpAfter_) return;
    const std::uint8_t byte = data[i];
    ++received_;
    hangUpNow_ = received_ == hangUpAfter_;
    // Confirm and Answer mark their own reply as a hang-up. The count shows whether one of them
    // ran for this byte, so no second hang-up is added.
    const std::size_t repliesBefore = replies.size();
    switch (state_) {
      case State::Idle:
        OnCommandByte(byte, replies);
        break;
      case State::Argument:
        OnArgumentByte(byte, replies);
        break;
      case State::BlockCount:
      case State::BlockData:
        OnBlockByte(byte, replies);
        break;
      case State::CharData:
        OnCharDataByte(byte, replies);
        break;
    }
    if (hangUpNow_ && replies.size() == repliesBefore) {
      // The byte needed no answer of its own (inside a data block).
      Reply hangUp;
      hangUp.HangUp = true;
      replies.push_back(hangUp);
    }
  }
}

void EmulatorModel::OnCommandByte(std::uint8_t byte, std::vector<Reply>& replies) {
  ++commandChars_;
  letter_ = static_cast<char>(byte);
  position_ = 1;
  exchangeText_.assign(1, letter_);
  exchangeReplies_.clear();
  const int digits = ArgumentDigits(letter_);
  // A query gets its text alone, without an ACK, and does not advance confirmations_.
  if (digits == -2) {
    const bool firmware = letter_ == '1' || letter_ == '2';
    const std::string& text = letter_ == 'Q'   ? answers_.Crystal
                              : letter_ == 'U' ? answers_.Status
                                               : answers_.Firmware;
    exchangeReplies_ = Answer(text, firmware ? answers_.FirmwareEnd : answers_.OtherEnd, replies);
    FinishExchange(true);
    return;
  }
  // An unknown letter leaves the state Idle, so the byte after it is taken as a new command.
  if (digits == -3) {
    exchangeReplies_ = Confirm(false, false, replies) + " (unknown command)";
    FinishExchange(true);
    return;
  }
  if (digits > 0) {
    digitsWanted_ = digits;
    state_ = State::Argument;
    exchangeReplies_ = Confirm(true, false, replies);
    return;
  }
  bool ok = true;
  if (letter_ == 'W' || letter_ == ':') {
    ok = StartTransfer(letter_ == 'W');
  } else if (letter_ == 'V') {
    facts_.Verify = true;
    // CrcReceived holds the digits of the last '&' even if that was refused, so V fails after a
    // wrong CRC as well as after incomplete data.
    ok = facts_.DataComplete && facts_.CrcReceived == Hex4(crc_.Value());
  }
  // StartTransfer may already have entered a data state. Passing false for data keeps this
  // confirmation tied to the command letter.
  exchangeReplies_ = Confirm(ok, false, replies);
  FinishExchange(true);
}

// Each digit is confirmed by itself: for "E3" the letter is position 1 and the 3 is position 2,
// which is digitsWanted_ + 1, so the value is checked there and the log reads "E3 -> ACK ACK".
void EmulatorModel::OnArgumentByte(std::uint8_t byte, std::vector<Reply>& replies) {
  ++commandChars_;
  ++position_;
  exchangeText_ += static_cast<char>(byte);
  const bool digit = letter_ == 'X' ? (byte >= '0' && byte <= '9') : HexValue(byte) >= 0;
  const bool last = position_ == digitsWanted_ + 1;
  // CompleteArgument runs only once the last character has proved to be a digit, as std::stoul
  // throws on text it cannot convert.
  const bool ok = digit && (!last || CompleteArgument());
  exchangeReplies_ += ' ';
  exchangeReplies_ += Confirm(ok, false, replies);
  // A bad digit ends the command early. In "R00G5" the G is refused, and the 5 is then read as a
  // command letter of its own.
  if (!digit || last) {
    state_ = State::Idle;
    FinishExchange(true);
  }
}

// The whole argument is in; takes it over. False when the emulator refuses it.
bool EmulatorModel::CompleteArgument() {
  const std::string digits = exchangeText_.substr(1);
  // Eight hex digits at most, which fit an unsigned long even where it has 32 bits. Only X is
  // decimal.
  const unsigned long value = std::stoul(digits, nullptr, letter_ == 'X' ? 10 : 16);
  switch (letter_) {
    case 'E':
      if (value < 1 || value > 6) return false;
      facts_.EpromType = static_cast<unsigned>(value);
      return true;
    case 'M':
    case 'I':
      if (value < 1 || value > 2) return false;
      (letter_ == 'M' ? facts_.SramBank : facts_.MirrorBank) = static_cast<unsigned>(value);
      return true;
    case 'X':
      if (value > 31) return false;
      facts_.Relay = static_cast<unsigned>(value);
      return true;
    case 'R':
      // The digits are hex, so the range runs from R000A to R01F4, and R00FA sets 250.
      if (value < 10 || value > 500) return false;
      facts_.ResetTime = static_cast<unsigned>(value);
      return true;
    case '#':
      facts_.Address = digits;
      return true;
    case 'S':
      // S01000000, exactly 16 MiB, still passes. A refused size leaves the earlier one in force.
      if (value > kMaxImage) return false;
      facts_.Size = digits;
      size_ = value;
      sizeKnown_ = true;
      return true;
    case '&':
      facts_.CrcReceived = digits;
      // Compared with the CRC over the data stored so far, so '&' belongs after the transfer.
      return digits == Hex4(crc_.Value());
    case 'J':
      facts_.Jump = digits;
      return true;
    default:
      return false;
  }
}

bool EmulatorModel::StartTransfer(bool blocks) {
  facts_.Transfer = blocks ? "block" : "char";
  if (!sizeKnown_) return false;
  image_.clear();
  image_.reserve(static_cast<std::size_t>(size_));
  crc_.Reset();
  facts_.DataBytes = 0;
  facts_.DataConfirmed = 0;
  facts_.Blocks = 0;
  facts_.DataComplete = size_ == 0;
  blockIndex_ = 0;
  dataChars_ = 0;
  blockDigits_ = 0;
  secondDigit_ = false;
  if (size_ > 0) state_ = blocks ? State::BlockCount : State::CharData;
  return true;
}

void EmulatorModel::FinishData() {
  facts_.DataComplete = true;
  state_ = State::Idle;
  log_.Add("data " + std::to_string(facts_.DataBytes) + " bytes");
}

void EmulatorModel::OnBlockByte(std::uint8_t byte, std::vector<Reply>& replies) {
  const int value = HexValue(byte);
  if (value < 0) blockBad_ = true;
  const auto nibble = static_cast<std::uint8_t>(value < 0 ? 0 : value);
  if (state_ == State::BlockCount) {
    if (blockDigits_ == 0) {
      blockBad_ = value < 0;
      pending_ = nibble;
      blockDigits_ = 1;
      return;
    }
    blockCount_ = static_cast<unsigned>(pending_ << 4 | nibble);
    blockDigits_ = 0;
    const std::uint64_t expected = std::min<std::uint64_t>(kBlockBytes, size_ - facts_.DataBytes);
    if (blockCount_ != expected) blockBad_ = true;
    if (blockCount_ == 0) {
      ++blockIndex_;
      const std::string reply = Confirm(false, true, replies);
      log_.Add("block " + std::to_string(blockIndex_) + " count 00 -> " + reply);
      return;
    }
    state_ = State::BlockData;
    return;
  }
  if (blockDigits_ % 2 == 0) {
    pending_ = nibble;
  } else {
    block_[blockDigits_ / 2] = static_cast<std::uint8_t>(pending_ << 4 | nibble);
  }
  if (++blockDigits_ < 2 * blockCount_) return;

  ++blockIndex_;
  blockDigits_ = 0;
  const bool ok = !blockBad_;
  if (ok) {
    image_.insert(image_.end(), block_, block_ + blockCount_);
    crc_.Add(block_, blockCount_);
    facts_.DataBytes += blockCount_;
    ++facts_.Blocks;
  }
  const std::string reply = Confirm(ok, true, replies);
  if (ok && Confirms(replies.back())) {
    facts_.DataConfirmed += blockCount_;
  }
  if (log_.Enabled()) {
    char count[4];
    std::snprintf(count, sizeof count, "%02X", blockCount_);
    log_.Add("block " + std::to_string(blockIndex_) + " count " + count + (ok ? "" : " (refused)") +
             " -> " + reply);
  }
  if (ok && facts_.DataBytes == size_) {
    FinishData();
  } else {
    state_ = State::BlockCount;
  }
}

void EmulatorModel::OnCharDataByte(std::uint8_t byte, std::vector<Reply>& replies) {
  ++dataChars_;
  const int value = HexValue(byte);
  const bool ok = value >= 0;
  const bool second = secondDigit_;
  // A refused digit loses its byte: the pair starts again.
  secondDigit_ = ok && !second;
  if (ok && !second) {
    pending_ = static_cast<std::uint8_t>(value);
  } else if (ok) {
    const auto data = static_cast<std::uint8_t>(pending_ << 4 | value);
    image_.push_back(data);
    crc_.Add(data);
    ++facts_.DataBytes;
  }
  const std::string reply = Confirm(ok, true, replies);
  if (ok && second && Confirms(replies.back())) {
    ++facts_.DataConfirmed;
  }
  if (log_.Enabled() && reply != "ACK") {
    log_.Add("char " + std::to_string(dataChars_) + " '" +
             EscapeBytes(std::string(1, static_cast<char>(byte))) + "' -> " + reply);
  }
  if (facts_.DataBytes == size_) FinishData();
}

std::string EmulatorModel::Confirm(bool ok, bool data, std::vector<Reply>& replies) {
  ReplyPoint point;
  point.Letter = data ? 0 : letter_;
  point.Position = position_;
  point.Confirmation = ++confirmations_;
  point.CommandChar = commandChars_;
  // The counter that does not fit the transfer stays 0, which no parsed rule matches because an
  // Index is at least 1.
  point.Block = data && state_ != State::CharData ? blockIndex_ : 0;
  point.DataChar = data && state_ == State::CharData ? dataChars_ : 0;
  Reply reply;
  reply.Bytes.assign(1, ok ? kAck : kNack);
  const std::string fault = ApplyFault(point, reply);
  reply.HangUp = reply.HangUp || hangUpNow_;
  replies.push_back(reply);
  return Describe(reply) + fault;
}

std::string EmulatorModel::Answer(const std::string& text, const std::string& end,
                                  std::vector<Reply>& replies) {
  ReplyPoint point;
  // Keeps confirm= and "all" rules away from query answers; cmd= and cmdchar= rules still reach
  // them.
  point.IsQuery = true;
  point.Letter = letter_;
  point.Position = 1;
  point.CommandChar = commandChars_;
  Reply reply;
  reply.Bytes = text + end;
  const std::string fault = ApplyFault(point, reply);
  reply.HangUp = reply.HangUp || hangUpNow_;
  replies.push_back(reply);
  return Describe(reply) + fault;
}

std::string EmulatorModel::ApplyFault(const ReplyPoint& point, Reply& reply) {
  if (faults_.empty()) return {};
  const FaultRule* rule = FindFault(faults_, point);
  if (rule == nullptr) return {};
  switch (rule->Action) {
    case FaultAction::Nack:
      reply.Bytes.assign(1, kNack);
      break;
    case FaultAction::Silent:
      reply.Bytes.clear();
      break;
    case FaultAction::OtherByte:
      reply.Bytes.assign(1, static_cast<char>(rule->Byte));
      break;
    case FaultAction::Delay:
      reply.DelayMs = rule->Millis;
      break;
    case FaultAction::Pause:
      if (reply.Bytes.size() > 1) {
        reply.PauseMs = rule->Millis;
      } else {
        reply.DelayMs = rule->Millis;
      }
      break;
    case FaultAction::Trickle:
      reply.TrickleMs = rule->Millis;
      break;
    case FaultAction::HangUp:
      reply.HangUp = true;
      break;
    case FaultAction::Double:
      reply.Bytes += reply.Bytes;
      break;
  }
  if (announceFaults_) {
    std::printf("fault %s\n", rule->Text.c_str());
    std::fflush(stdout);
  }
  return " [fault " + rule->Text + "]";
}

// Leaves state_ to the callers. The exchange texts stay until the next command letter resets them.
void EmulatorModel::FinishExchange(bool complete) {
  facts_.Commands.push_back(exchangeText_);
  log_.Add(EscapeBytes(exchangeText_) + " -> " + exchangeReplies_ +
           (complete ? "" : " (incomplete)"));
}

}  // namespace rompush::vrxsim
