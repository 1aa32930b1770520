// The emulator's commands: the texts the host sends and the encoding of their
// arguments. Hex arguments are upper case, zero-padded to their minimum width
// and never cut; the relay value is the only decimal argument.
#pragma once

#include <cstdint>
#include <string>

namespace rompush {

// Commands without an argument.
inline constexpr char kOpenCommand = 'D';            // confirmed character
inline constexpr char kFirmwareQueryDownload = '1';  // query
inline constexpr char kFirmwareQueryCommand = '2';   // query
inline constexpr char kCrystalTypeQuery = 'Q';       // query
inline constexpr char kStatusQuery = 'U';            // query
inline constexpr char kBlockTransferCommand = 'W';   // confirmed character
inline constexpr char kCharTransferCommand = ':';    // confirmed character
inline constexpr char kVerifyCommand = 'V';          // confirmed character

// Commands with an argument, sent as confirmed characters.
std::string SramBankCommand(std::uint32_t bank);           // "M" + hex, at least 1 digit
std::string MirrorBankCommand(std::uint32_t bank);         // "I" + hex, at least 1 digit
std::string RelayCommand(int relay);                       // "X" + decimal "%02d"
std::string EpromTypeCommand(std::uint32_t type);          // "E" + hex, at least 1 digit
std::string ResetTimeCommand(std::uint32_t milliseconds);  // "R" + hex, at least 4 digits
std::string StartAddressCommand(std::uint32_t address);    // "#" + hex, 8 digits
std::string SizeCommand(std::uint32_t size);               // "S" + hex, 8 digits
std::string CrcCommand(std::uint16_t crc);                 // "&" + hex, 4 digits
std::string JumpCommand(std::uint32_t address);            // "J" + hex, 8 digits

}  // namespace rompush
