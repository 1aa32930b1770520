/*
 * Builds outgoing telnet byte sequences and takes incoming ones apart one byte at a time. The
 * builders hold no state and return complete strings or append to the caller's. Feed runs a state
 * machine whose members carry over between calls, so each stream needs its own Decoder, fed in
 * order of arrival. Data bytes and messages go to separate outputs, which do not record how the
 * two were interleaved.
 */
#include "link/telnet_codec.h"

namespace rompush::telnet {

// A subnegotiation longer than this is not one the server means for us.
constexpr std::size_t kMaxSubnegotiation = 256;

void AppendEscaped(std::string& out, const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    out += data[i];
    // Plain char may be signed, where 0xFF would read as -1 and never equal 255.
    if (static_cast<unsigned char>(data[i]) == kIac) {
      out += static_cast<char>(kIac);
    }
  }
}

std::string Negotiation(unsigned char verb, unsigned char option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string ComPortSubnegotiation(unsigned char command, std::string_view value) {
  std::string out = {static_cast<char>(kIac), static_cast<char>(kSb),
                     static_cast<char>(kComPortOption), static_cast<char>(command)};
  // Only the value is escaped: an 0xFF in it would otherwise look like the start of the closing
  // IAC SE.
  AppendEscaped(out, value.data(), value.size());
  out += static_cast<char>(kIac);
  out += static_cast<char>(kSe);
  return out;
}

// The shifts fix the byte order on any host: 115200 is 0x0001C200 and gives 00 01 C2 00.
std::string BigEndian32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

void Decoder::Feed(const unsigned char* in, std::size_t size, std::string& data,
                   std::vector<Message>& messages) {
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char byte = in[i];
    switch (state_) {
      case State::Data:
        if (byte == kIac) {
          state_ = State::Iac;
        } else {
          data += static_cast<char>(byte);
        }
        break;
      case State::Iac:
        if (byte == kIac) {
          data += static_cast<char>(kIac);  // a doubled IAC is one data byte
          state_ = State::Data;
        } else if (byte >= kWill && byte <= kDont) {
          // The option byte may come in a later call, so the verb waits in a member.
          verb_ = byte;
          state_ = State::Verb;
        } else if (byte == kSb) {
          subnegotiation_.clear();
          state_ = State::Subnegotiation;
        } else {
          state_ = State::Data;  // NOP, GA, a stray SE: nothing for us
        }
        break;
      case State::Verb: {
        Message message;
        message.Type = Message::Negotiation;
        message.Verb = verb_;
        message.Option = byte;
        messages.push_back(std::move(message));
        state_ = State::Data;
        break;
      }
      case State::Subnegotiation:
        if (byte == kIac) {
          state_ = State::SubnegotiationIac;
        } else if (subnegotiation_.size() < kMaxSubnegotiation) {
          // Bytes past the limit are dropped while the state still follows the stream, so the end
          // is recognised and memory stays bounded.
          subnegotiation_ += static_cast<char>(byte);
        }
        break;
      case State::SubnegotiationIac:
        if (byte == kIac) {
          if (subnegotiation_.size() < kMaxSubnegotiation) {
            subnegotiation_ += static_cast<char>(kIac);
          }
          state_ = State::Subnegotiation;
          break;
        }
        // IAC SE ends it; any other command after IAC ends it as well.
        if (subnegotiation_.size() >= 2 &&
            static_cast<unsigned char>(subnegotiation_[0]) == kComPortOption) {
          // The size check covers both indexes and substr(2): bytes 44, 101 give Command 101 and
          // an empty Value.
          Message message;
          message.Type = Message::ComPort;
          message.Command = static_cast<unsigned char>(subnegotiation_[1]);
          message.Value = subnegotiation_.substr(2);
          messages.push_back(std::move(message));
        }
        subnegotiation_.clear();
        state_ = State::Data;
        break;
    }
  }
}

}  // namespace rompush::telnet
