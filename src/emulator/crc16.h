// The image CRC: CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no
// final XOR). It covers image bytes only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rompush {

inline constexpr std::uint16_t kCrc16Initial = 0;

std::uint16_t UpdateCrc16(std::uint16_t crc, unsigned char byte);
std::uint16_t Crc16(const unsigned char* data, std::size_t size);

}  // namespace rompush
