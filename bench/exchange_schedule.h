// The exchanges of one 64 KiB-class download, as the emulator sees them:
// what the host writes in one go and what comes back. The baseline client and
// the minimal peer build the same list, so the peer knows when to answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Exchange {
  std::string Sent;    // bytes the host writes in one write
  std::string Answer;  // what the peer sends back: one ACK, or a text ending in CR
};

enum class Transfer { Block, Character };

inline std::string Hex(std::uint32_t value, int width) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = digits[value & 0xF];
    value >>= 4;
  }
  return text;
}

inline std::uint16_t Crc16Arc(const std::vector<unsigned char>& bytes) {
  std::uint16_t crc = 0;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                           : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}

// The download rompush makes with -E:6 and -W (block) or without it
// (character): opening command, three queries, E6, #, S, W or :, the data,
// & and J.
inline std::vector<Exchange> DownloadSchedule(const std::vector<unsigned char>& image,
                                              Transfer mode, std::uint32_t loadAddress) {
  const std::string ack(1, '\x06');
  std::vector<Exchange> schedule;
  auto confirmedChars = [&](const std::string& text) {
    for (char c : text) {
      schedule.push_back({std::string(1, c), ack});
    }
  };
  schedule.push_back({"D", ack});
  schedule.push_back({"1", "VRX2Dec 15 202612:00:00V1.04   \r"});
  schedule.push_back({"Q", "16 MHz\r"});
  schedule.push_back({"U", "ready\r"});
  confirmedChars("E6");
  confirmedChars("#" + Hex(loadAddress, 8));
  confirmedChars("S" + Hex(static_cast<std::uint32_t>(image.size()), 8));
  if (mode == Transfer::Block) {
    schedule.push_back({"W", ack});
    for (std::size_t start = 0; start < image.size(); start += 128) {
      const std::size_t count = image.size() - start < 128 ? image.size() - start : 128;
      std::string block = Hex(static_cast<std::uint32_t>(count), 2);
      for (std::size_t k = 0; k < count; ++k) {
        block += Hex(image[start + k], 2);
      }
      schedule.push_back({block, ack});
    }
  } else {
    schedule.push_back({":", ack});
    for (unsigned char byte : image) {
      confirmedChars(Hex(byte, 2));
    }
  }
  confirmedChars("&" + Hex(Crc16Arc(image), 4));
  confirmedChars("J00000000");
  return schedule;
}

}  // namespace bench
