// CRC-16/ARC as the emulator checks it: reflected polynomial 0xA001, initial
// value 0, no final XOR. The simulator keeps its own copy on purpose, so that
// it checks the host instead of agreeing with it by construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rompush::vrxsim {

class Crc16Arc {
 public:
  void Add(std::uint8_t byte) {
    value_ = static_cast<std::uint16_t>((value_ >> 8) ^ Table()[(value_ ^ byte) & 0xFF]);
  }
  void Add(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) Add(data[i]);
  }
  std::uint16_t Value() const { return value_; }
  void Reset() { value_ = 0; }

 private:
  static const std::uint16_t* Table();
  std::uint16_t value_ = 0;
};

// A CRC as the emulator writes it: four upper-case hex digits.
std::string Hex4(std::uint16_t value);

}  // namespace rompush::vrxsim
