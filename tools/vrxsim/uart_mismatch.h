// A serial line whose two ends run at different bit rates (--rate-mismatch):
// each side's UART samples the other's bits at its own rate, as a real one
// does, so that a host set to the wrong -B sends the emulator garbage and
// reads garbage back.
#pragma once

#include <cstdint>
#include <string>

namespace rompush::vrxsim {

// What a UART at receiverRate reads of one 8N1 character sent at senderRate:
// it waits for the start bit's falling edge, then samples each data bit at
// its middle by its own clock. Bits sampled after the sender's stop bit read
// as the idle line (1). Equal rates give the byte back.
std::uint8_t ReceivedAs(std::uint8_t byte, std::uint32_t senderRate, std::uint32_t receiverRate);

// The same for every byte of text.
std::string ReceivedAs(const std::string& text, std::uint32_t senderRate, std::uint32_t receiverRate);

// The bit rate the host set on the pseudo-terminal (the slave's settings, as
// the master sees them); 0 when it cannot be read.
std::uint32_t HostBitRate(int master);

}  // namespace rompush::vrxsim
