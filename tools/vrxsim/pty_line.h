// The simulator's end of the line: the master side of a pseudo-terminal. The
// slave side is what the program under test opens as its serial port.
#pragma once

#include <string>

#include "base/unique_fd.h"

namespace rompush::vrxsim {

class PtyLine {
 public:
  // Opens a pseudo-terminal and puts its slave side in raw mode (the settings
  // stay with the line while the master is open). Our own slave descriptor
  // is closed again, so that the master reports a hang-up exactly when the
  // last program that opened the port has closed it.
  bool Open(std::string& error);

  int Master() const { return master_.Get(); }
  bool IsOpen() const { return master_.Valid(); }
  const std::string& SlavePath() const { return slavePath_; }
  // The name rompush takes: PTS<n> for /dev/pts/<n>.
  std::string PortName() const;

  // Holds the slave side exclusively (flock and TIOCEXCL), so that another
  // program cannot open it as its port. The held descriptor keeps the master
  // from ever reporting a hang-up.
  bool Lock(std::string& error);
  bool Locked() const { return slave_.Valid(); }
  // True while no program holds the slave side open (the master reports a
  // hang-up). Never true while the line is locked.
  bool PeerGone() const;
  // True when bytes from the slave side wait to be read.
  bool HasInput() const;
  // Drops bytes sent to the slave side that nobody read, so that a late
  // answer never reaches the next program that opens the port. Unless the
  // line is locked this opens the slave side for a moment, read-only; returns
  // whether it did (the open and close show up on the watch of the slave
  // node, the close as one without write access).
  bool DropUnreadReplies();
  // Closes both sides: the program under test sees the line hang up.
  void HangUp();

 private:
  UniqueFd master_;
  UniqueFd slave_;  // held only while the line is locked
  std::string slavePath_;
};

}  // namespace rompush::vrxsim
