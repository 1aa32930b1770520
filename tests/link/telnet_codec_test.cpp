// The telnet layer: IAC doubling out, undoubling in, and the server's
// messages kept apart from the emulator's bytes however the stream is cut.
#include "link/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rompush::telnet {
namespace {

TEST(TelnetCodec, DoublesEveryIacOnTheWayOut) {
  std::string out;
  const std::string data("\xFF\x06\xFF\xFF", 4);
  AppendEscaped(out, data.data(), data.size());
  EXPECT_EQ(out, std::string("\xFF\xFF\x06\xFF\xFF\xFF\xFF", 7));
  // A value with 0xFF in a subnegotiation is doubled too; IAC SE is not.
  EXPECT_EQ(ComPortSubnegotiation(kSetBaudRate, BigEndian32(0x0001C2FF)),
            std::string("\xFF\xFA\x2C\x01\x00\x01\xC2\xFF\xFF\xFF\xF0", 11));
}

TEST(TelnetCodec, DecoderSeparatesDataFromMessagesAtEveryCut) {
  // Data 0x06, a doubled IAC (data 0xFF), a modem state notification, DO
  // COM-PORT, a baud answer whose value holds a doubled IAC, data 0x15, an
  // unknown option's subnegotiation, NOP, data 'A'.
  constexpr char kStream[] =
      "\x06\xFF\xFF\xFF\xFA\x2C\x6B\x30\xFF\xF0\xFF\xFD\x2C"
      "\xFF\xFA\x2C\x65\x00\x01\xC2\xFF\xFF\xFF\xF0\x15"
      "\xFF\xFA\x18\x01\xFF\xF0\xFF\xF1" "A";
  const std::string stream(kStream, sizeof kStream - 1);
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    Decoder decoder;
    std::string data;
    std::vector<Message> messages;
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
    decoder.Feed(bytes, cut, data, messages);
    decoder.Feed(bytes + cut, stream.size() - cut, data, messages);
    EXPECT_EQ(data, std::string("\x06\xFF\x15" "A", 4)) << "cut at " << cut;
    ASSERT_EQ(messages.size(), 3u) << "cut at " << cut;
    EXPECT_EQ(messages[0].Type, Message::ComPort);
    EXPECT_EQ(messages[0].Command, 107);
    EXPECT_EQ(messages[0].Value, "\x30");
    EXPECT_EQ(messages[1].Type, Message::Negotiation);
    EXPECT_EQ(messages[1].Verb, kDo);
    EXPECT_EQ(messages[1].Option, kComPortOption);
    EXPECT_EQ(messages[2].Command, 101);
    EXPECT_EQ(messages[2].Value, std::string("\x00\x01\xC2\xFF", 4));
  }
}

}  // namespace
}  // namespace rompush::telnet
