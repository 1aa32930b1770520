// Reads a terminal's line settings back the way the serial back end sets
// them (termios2), for the tests of that back end. Kept apart because
// termios2 and <termios.h> cannot meet in one file.
#pragma once

namespace rompush::test {

struct ProbedLine {
  bool Ok = false;
  unsigned InputRate = 0;
  unsigned OutputRate = 0;
  bool OtherRate = false;  // the rate is given as a plain number (BOTHER)
  bool TwoStopBits = false;
  bool Raw = false;          // no input, output or local processing
  bool FlowControl = false;  // hardware or software handshake on
  int Vmin = -1;
  int Vtime = -1;
};

ProbedLine ProbeLine(int fd);

}  // namespace rompush::test
