/*
 * Opens a pseudo-terminal pair, keeps both ends open for the object's lifetime and takes its
 * number from the device name.
 */
#include "support/pseudo_terminal.h"

#include <pty.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <string_view>

namespace rompush::test {

PseudoTerminal::PseudoTerminal() {
  std::array<char, 128> name{};
  if (openpty(&master_, &slave_, name.data(), nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  const std::string_view path(name.data());
  constexpr std::string_view prefix = "/dev/pts/";
  if (!path.starts_with(prefix)) {
    // The destructor does not run when the constructor throws, so both ends are closed here.
    close(master_);
    close(slave_);
    throw std::runtime_error("unexpected pseudo-terminal name");
  }
  // "/dev/pts/7" gives 7.
  number_ = std::stoi(std::string(path.substr(prefix.size())));
}

PseudoTerminal::~PseudoTerminal() {
  close(slave_);
  close(master_);
}

}  // namespace rompush::test
