/*
 * Plays the device end of a fake serial line: each written chunk is counted, then either met with
 * a scripted fault or answered. Answering is a small state machine that moves between commands,
 * their digits and bulk data. The size last sent with S decides how much data W and : take before
 * commands are read again.
 */
#include "scripted_emulator.h"

#include <utility>

namespace rompush::test {

// The callback holds a bare this, so the emulator must outlive any write on the line.
ScriptedEmulator::ScriptedEmulator(std::shared_ptr<FakeSerialLine> line) {
  line->OnWrite([this](FakeSerialLine& l, std::string_view chunk) { OnChunk(l, chunk); });
}

void ScriptedEmulator::OnChunk(FakeSerialLine& line, std::string_view chunk) {
  const std::size_t index = writes_++;
  if (WriteSeen) {
    WriteSeen(index, chunk);
  }
  // A faulted write still uses up its index but never reaches Answer, so mode, digits and
  // remaining count stay as they were.
  if (const auto fault = faults_.find(index); fault != faults_.end()) {
    line.Queue(fault->second);
    return;
  }
  Answer(line, chunk);
  if (doubled_.count(index) != 0) {
    line.QueueArrived(std::string(1, static_cast<char>(kAckByte)));
  }
}

void ScriptedEmulator::Answer(FakeSerialLine& line, std::string_view chunk) {
  const std::string ack(1, static_cast<char>(kAckByte));
  switch (mode_) {
    case Mode::Blocks: {
      const std::size_t count = std::stoul(std::string(chunk.substr(0, 2)), nullptr, 16);
      // Stops at zero: with 8 left, a block announcing 16 ends the transfer.
      remaining_ -= count < remaining_ ? count : remaining_;
      mode_ = remaining_ == 0 ? Mode::Commands : Mode::Blocks;
      line.QueueBytes(ack);
      return;
    }
    case Mode::Chars:
      mode_ = --remaining_ == 0 ? Mode::Commands : Mode::Chars;
      line.QueueBytes(ack);
      return;
    case Mode::Commands:
      break;
  }
  if (pendingDigits_ > 0) {
    digits_ += chunk;
    // Digits are counted by write, each one acknowledged. For S, 00000800 sets the size to 2048 on
    // the eighth.
    if (--pendingDigits_ == 0 && command_ == 'S') {
      size_ = std::stoul(digits_, nullptr, 16);
    }
    line.QueueBytes(ack);
    return;
  }
  command_ = chunk.empty() ? 0 : chunk[0];
  digits_.clear();
  switch (command_) {
    case '1':
    case '2':
      QueueAnswer(line, FirmwareAnswer);
      return;
    case 'Q':
      QueueAnswer(line, CrystalAnswer);
      return;
    case 'U':
      QueueAnswer(line, StatusAnswer);
      return;
    case 'M':
    case 'I':
    case 'E':
      pendingDigits_ = 1;
      break;
    case 'X':
      pendingDigits_ = 2;
      break;
    case 'R':
    case '&':
      pendingDigits_ = 4;
      break;
    case '#':
    case 'S':
    case 'J':
      pendingDigits_ = 8;
      break;
    case 'W':
      remaining_ = size_;
      mode_ = size_ == 0 ? Mode::Commands : Mode::Blocks;
      break;
    case ':':
      // Two writes per byte, so size 2048 takes 4096. Size zero must stay in command mode, since
      // Chars decrements before testing for zero.
      remaining_ = 2 * size_;
      mode_ = size_ == 0 ? Mode::Commands : Mode::Chars;
      break;
    default:  // D, V
      break;
  }
  line.QueueBytes(ack);
}

void ScriptedEmulator::QueueAnswer(FakeSerialLine& line, std::string_view answer) {
  // What follows the answer's CR has arrived by the time the next command goes out.
  const std::size_t end = answer.find('\r');
  line.QueueBytes(answer.substr(0, end == std::string_view::npos ? answer.size() : end + 1));
  if (end != std::string_view::npos) {
    line.QueueArrived(answer.substr(end + 1));
  }
}

std::vector<std::string> Chars(std::string_view text) {
  std::vector<std::string> chars;
  for (const char c : text) {
    chars.emplace_back(1, c);
  }
  return chars;
}

}  // namespace rompush::test
