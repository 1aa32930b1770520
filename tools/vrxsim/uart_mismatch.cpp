#include "uart_mismatch.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace rompush::vrxsim {

std::uint8_t ReceivedAs(std::uint8_t byte, std::uint32_t senderRate, std::uint32_t receiverRate) {
  if (senderRate == 0 || receiverRate == 0 || senderRate == receiverRate) {
    return byte;
  }
  // The sender's frame: start bit 0, data bits LSB first, stop bit 1; the
  // line is idle (1) after it. Times in units of 1 / (senderRate * receiverRate) s.
  const auto level = [&](std::uint64_t time) {
    const std::uint64_t bit = time / receiverRate;  // sender bit index at that time
    if (bit == 0) return 0;
    if (bit >= 1 && bit <= 8) return (byte >> (bit - 1)) & 1;
    return 1;
  };
  std::uint8_t received = 0;
  for (int k = 0; k < 8; ++k) {
    // The middle of the receiver's data bit k: (1.5 + k) of its bit times.
    const std::uint64_t at = (3 + 2 * static_cast<std::uint64_t>(k)) * senderRate / 2;
    received |= static_cast<std::uint8_t>(level(at) << k);
  }
  return received;
}

std::string ReceivedAs(const std::string& text, std::uint32_t senderRate, std::uint32_t receiverRate) {
  std::string received = text;
  for (char& c : received) {
    c = static_cast<char>(ReceivedAs(static_cast<std::uint8_t>(c), senderRate, receiverRate));
  }
  return received;
}

std::uint32_t HostBitRate(int master) {
  struct termios2 settings {};
  if (ioctl(master, TCGETS2, &settings) != 0) {
    return 0;
  }
  return settings.c_ospeed;
}

}  // namespace rompush::vrxsim
