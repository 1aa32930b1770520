#include "pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rompush::vrxsim {

bool PtyLine::Open(std::string& error) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    error = std::string("openpty: ") + std::strerror(errno);
    return false;
  }
  master_.Reset(master);
  slave_.Reset(slave);
  slavePath_ = name;

  termios settings{};
  if (tcgetattr(slave, &settings) != 0) {
    error = std::string("tcgetattr: ") + std::strerror(errno);
    return false;
  }
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  if (tcsetattr(slave, TCSANOW, &settings) != 0) {
    error = std::string("tcsetattr: ") + std::strerror(errno);
    return false;
  }
  for (const int fd : {master, slave}) {
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
      error = std::string("fcntl: ") + std::strerror(errno);
      return false;
    }
  }
  const int flags = fcntl(master, F_GETFL);
  if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
    error = std::string("fcntl: ") + std::strerror(errno);
    return false;
  }
  slave_.Reset();
  return true;
}

std::string PtyLine::PortName() const {
  const std::string prefix = "/dev/pts/";
  if (slavePath_.compare(0, prefix.size(), prefix) != 0) return slavePath_;
  return "PTS" + slavePath_.substr(prefix.size());
}

bool PtyLine::Lock(std::string& error) {
  slave_.Reset(open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!slave_.Valid()) {
    error = slavePath_ + ": " + std::strerror(errno);
    return false;
  }
  if (flock(slave_.Get(), LOCK_EX | LOCK_NB) != 0) {
    error = std::string("flock: ") + std::strerror(errno);
    return false;
  }
  if (ioctl(slave_.Get(), TIOCEXCL) != 0) {
    error = std::string("TIOCEXCL: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool PtyLine::PeerGone() const {
  if (!master_.Valid() || slave_.Valid()) return false;
  pollfd poll_fd{master_.Get(), 0, 0};
  return poll(&poll_fd, 1, 0) > 0 && (poll_fd.revents & POLLHUP) != 0;
}

bool PtyLine::HasInput() const {
  if (!master_.Valid()) return false;
  pollfd poll_fd{master_.Get(), POLLIN, 0};
  return poll(&poll_fd, 1, 0) > 0 && (poll_fd.revents & POLLIN) != 0;
}

bool PtyLine::DropUnreadReplies() {
  if (slave_.Valid()) {
    tcflush(slave_.Get(), TCIFLUSH);
    return false;
  }
  if (!master_.Valid()) return false;
  // The peer descriptor comes from the master itself, so the moment's open
  // cannot reach another pseudo-terminal that took the node's name. It
  // fails while a program that is not root holds the port exclusively;
  // that program is connected then and reads what is on the line anyway.
  // Read-only, so that its close is the only one on the watch without write
  // access (programs open their port for reading and writing).
  const UniqueFd slave(
      ioctl(master_.Get(), TIOCGPTPEER, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!slave.Valid()) return false;
  tcflush(slave.Get(), TCIFLUSH);
  return true;
}

void PtyLine::HangUp() {
  if (slave_.Valid()) ioctl(slave_.Get(), TIOCNXCL);
  master_.Reset();
  slave_.Reset();
}

}  // namespace rompush::vrxsim
