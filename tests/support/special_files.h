// Files that are not regular files, made by a test in its own folder: a FIFO,
// a pseudo-terminal (a character device), the folder itself and a bound Unix
// socket. Image readers must refuse each without opening it.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/pseudo_terminal.h"

namespace rompush::test {

struct SpecialFile {
  std::string Path;
  const char* Kind;  // as the diagnostic names it
};

class SpecialFiles {
 public:
  // The FIFO and the socket get the given names in dir.
  SpecialFiles(const TempDir& dir, const std::string& fifoName, const std::string& socketName) {
    const std::string fifo = dir.File(fifoName);
    const std::string socketPath = dir.File(socketName);
    if (mkfifo(fifo.c_str(), 0600) != 0) {
      throw std::runtime_error("mkfifo failed");
    }
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("socket not bound");
    }
    files_ = {{fifo, "a FIFO"},
              {"/dev/pts/" + std::to_string(terminal_.Number()), "a character device"},
              {dir.Path(), "a directory"},
              {socketPath, "a socket"}};
  }
  ~SpecialFiles() { close(socket_); }
  SpecialFiles(const SpecialFiles&) = delete;
  SpecialFiles& operator=(const SpecialFiles&) = delete;

  const std::vector<SpecialFile>& All() const { return files_; }

 private:
  PseudoTerminal terminal_;
  int socket_ = -1;
  std::vector<SpecialFile> files_;
};

// The diagnostic rompush gives for such a file.
inline std::string NotRegularDiagnostic(const SpecialFile& file) {
  return file.Path + " is " + file.Kind + ", not a regular file: an image must be a regular file";
}

}  // namespace rompush::test
