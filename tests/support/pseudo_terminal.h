// A live pseudo-terminal for tests that need a port that exists: the slave
// side is /dev/pts/<n>, which rompush knows as PTS<n>.
#pragma once

#include <string>

namespace rompush::test {

class PseudoTerminal {
 public:
  PseudoTerminal();  // throws std::runtime_error when openpty fails
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int Number() const { return number_; }
  // "PTS<n>", the port name rompush accepts for it.
  std::string PortName() const { return "PTS" + std::to_string(number_); }
  std::string DevicePath() const { return "/dev/pts/" + std::to_string(number_); }
  // The master side: what was written to the terminal arrives here.
  int Master() const { return master_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  int number_ = -1;
};

}  // namespace rompush::test
