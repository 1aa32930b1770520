// A VRX emulator as the sequence tests need it, played on the scripted fake
// serial line: it follows the command stream, ACKs every command character,
// argument digit, data block and data digit, answers the queries, and answers
// chosen writes with a fault instead.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_serial_port.h"
#include "support/report_text.h"

namespace rompush::test {

inline constexpr unsigned char kAckByte = 0x06;
inline constexpr unsigned char kNackByte = 0x15;

class ScriptedEmulator {
 public:
  explicit ScriptedEmulator(std::shared_ptr<FakeSerialLine> line);

  std::string FirmwareAnswer = "VRX2Jan 01 202412:34:56V01.02.3\r";
  std::string CrystalAnswer = "16 MHz\r";
  std::string StatusAnswer = "Ready, bank 1\r";

  // The write with this index (counting from 0, over all writes) gets this
  // answer instead of its usual one.
  void FailWrite(std::size_t index, FakeRead answer) { faults_[index] = answer; }
  // The write with this index gets its usual answer and then one more ACK,
  // as an emulator that confirms a block twice.
  void DoubleAnswer(std::size_t index) { doubled_.insert(index); }
  // Called with each write's index and bytes before it is answered.
  std::function<void(std::size_t index, std::string_view chunk)> WriteSeen;

 private:
  void OnChunk(FakeSerialLine& line, std::string_view chunk);
  void Answer(FakeSerialLine& line, std::string_view chunk);
  static void QueueAnswer(FakeSerialLine& line, std::string_view answer);

  enum class Mode { Commands, Blocks, Chars };
  std::map<std::size_t, FakeRead> faults_;
  std::set<std::size_t> doubled_;
  std::size_t writes_ = 0;
  Mode mode_ = Mode::Commands;
  char command_ = 0;
  std::size_t pendingDigits_ = 0;
  std::string digits_;
  std::size_t size_ = 0;
  std::size_t remaining_ = 0;
};

// The characters of a text as separate writes: "E6" -> {"E", "6"}.
std::vector<std::string> Chars(std::string_view text);

}  // namespace rompush::test
