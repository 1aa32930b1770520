// The telnet layer of an RFC 2217 connection, without any socket: data bytes
// with every 0xFF (IAC) doubled, option negotiation and the COM port control
// subnegotiations, and a decoder that splits what the server sends into the
// emulator's bytes and the server's own messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rompush::telnet {

inline constexpr unsigned char kIac = 255;
inline constexpr unsigned char kDont = 254;
inline constexpr unsigned char kDo = 253;
inline constexpr unsigned char kWont = 252;
inline constexpr unsigned char kWill = 251;
inline constexpr unsigned char kSb = 250;
inline constexpr unsigned char kSe = 240;

inline constexpr unsigned char kBinary = 0;
inline constexpr unsigned char kSuppressGoAhead = 3;
inline constexpr unsigned char kComPortOption = 44;

// COM port control commands of the client; the server answers each with the
// same code plus 100.
enum ComPortCommand : unsigned char {
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kNotifyLineState = 6,
  kNotifyModemState = 7,
  kFlowControlSuspend = 8,
  kFlowControlResume = 9,
  kPurgeData = 12,
};
inline constexpr unsigned char kServerAnswerOffset = 100;

// SET-CONTROL values.
inline constexpr unsigned char kNoFlowControl = 1;
inline constexpr unsigned char kDtrOn = 8;
inline constexpr unsigned char kDtrOff = 9;
inline constexpr unsigned char kRtsOn = 11;
inline constexpr unsigned char kRtsOff = 12;
// PURGE-DATA value: the server's receive buffer (bytes from the serial line).
inline constexpr unsigned char kPurgeReceiveBuffer = 1;

// Appends data with every IAC doubled.
void AppendEscaped(std::string& out, const char* data, std::size_t size);
// IAC verb option.
std::string Negotiation(unsigned char verb, unsigned char option);
// IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
std::string ComPortSubnegotiation(unsigned char command, std::string_view value);
// A four-byte value in network order (SET-BAUDRATE).
std::string BigEndian32(std::uint32_t value);

struct Message {
  enum Kind { Negotiation, ComPort } Type = Negotiation;
  unsigned char Verb = 0;     // Negotiation: WILL, WONT, DO, DONT
  unsigned char Option = 0;   // Negotiation
  unsigned char Command = 0;  // ComPort: the command code as received (answers are +100)
  std::string Value;          // ComPort: the value, IAC undoubled
};

// Splits the server's stream; keeps its state between pieces, so a message
// may arrive in any number of reads.
class Decoder {
 public:
  // Appends the data bytes of in to data and the server's messages to
  // messages. Subnegotiations of other options and telnet commands without
  // meaning here (NOP, GA, ...) are dropped.
  void Feed(const unsigned char* in, std::size_t size, std::string& data,
            std::vector<Message>& messages);

 private:
  enum class State { Data, Iac, Verb, Subnegotiation, SubnegotiationIac };
  State state_ = State::Data;
  unsigned char verb_ = 0;
  std::string subnegotiation_;  // option byte first
};

}  // namespace rompush::telnet
