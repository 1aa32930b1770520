// The simulator's end of the line: the master side of a pseudo-terminal. The
// slave side is what the program under test opens as its serial port.
#pragma once

#include <string>

namespace rompush::vrxsim {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

class PtyLine {
 public:
  // Opens a pseudo-terminal with its slave side in raw mode. Our own slave
  // descriptor stays open for the life of the line: the raw settings then
  // hold before the program under test configures the port, and what it
  // wrote is never lost when it closes.
  bool Open(std::string& error);

  int Master() const { return master_.Get(); }
  bool IsOpen() const { return master_.Valid(); }
  const std::string& SlavePath() const { return slavePath_; }
  // The name rompush takes: PTS<n> for /dev/pts/<n>.
  std::string PortName() const;

  // Holds the slave side exclusively (flock and TIOCEXCL), so that another
  // program cannot open it as its port.
  bool Lock(std::string& error);
  // Drops bytes sent to the slave side that nobody read, so that a late
  // answer never reaches the next program that opens the port.
  void DropUnreadReplies();
  // Closes both sides: the program under test sees the line hang up.
  void HangUp();

 private:
  UniqueFd master_;
  UniqueFd slave_;
  std::string slavePath_;
};

}  // namespace rompush::vrxsim
