// The image CRC: CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no
// final XOR). It covers image bytes only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rompush {

inline constexpr std::uint16_t kCrc16Initial = 0;

std::uint16_t UpdateCrc16(std::uint16_t crc, unsigned char byte);
std::uint16_t Crc16(const unsigned char* data, std::size_t size);

// The CRC after count copies of byte, in steps of log2(count): every update
// is an affine map of the CRC, and the maps compose.
std::uint16_t UpdateCrc16Repeated(std::uint16_t crc, unsigned char byte, std::uint64_t count);

}  // namespace rompush
