// The network back end against a scripted RFC 2217 server: what goes over the
// wire for settings, the reset pulse, purges and data, and how refusals and a
// closing server end up.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "link/emulator_link.h"
#include "link/serial_port.h"
#include "link/serial_port_factory.h"
#include "scripted_rfc2217_server.h"
#include "support/link_outcome_printer.h"
#include "support/loopback_port.h"
#include "support/fake_serial_port.h"
#include "support/recording_sink.h"

namespace rompush {
namespace {

using test::ScriptedRfc2217Server;
using test::ServerEvent;
using test::ServerRules;
using Clock = std::chrono::steady_clock;

// Command numbers of the RFC 2217 COM port option as the client sends them; the server's own
// messages use the same numbers plus 100.
constexpr unsigned char kSetControl = 5;
constexpr unsigned char kPurge = 12;

LineSettings Line(std::int32_t baud = 115200, StopBits stop = StopBits::Two) {
  return {baud, stop, 1500};
}

// Keeps the order of arrival, so tests can address the opening commands by index: 0 to 3 are rate,
// data size, parity and stop size, 4 to 6 the three SET-CONTROL commands.
std::vector<ServerEvent> ComPortEvents(const std::vector<ServerEvent>& events) {
  std::vector<ServerEvent> result;
  for (const ServerEvent& event : events) {
    if (event.Type == ServerEvent::ComPort) {
      result.push_back(event);
    }
  }
  return result;
}

std::size_t CountComPort(const std::vector<ServerEvent>& events) {
  return ComPortEvents(events).size();
}

// Matches a part of any line, so a test depends neither on the full wording nor on how many other
// lines were reported.
bool SomeLineHas(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Takes ints because values above 127 would be a narrowing error in a list of char, and builds a
// std::string so that zero bytes count as content.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) {
    out += static_cast<char>(v);
  }
  return out;
}

TEST(NetworkPort, SendsBinaryOptionAndLineSettingsForEveryRateAndStopBits) {
  struct Case {
    std::int32_t Baud;
    StopBits Stop;
    char StopSize;  // on the wire: 1 one, 3 one and a half, 2 two
  };
  constexpr StopBits k1 = StopBits::One;
  constexpr StopBits k15 = StopBits::OnePointFive;
  constexpr StopBits k2 = StopBits::Two;
  const Case cases[] = {{9600, k1, 1},   {19200, k15, 3},  {38400, k2, 2},  {57600, k1, 1},
                        {115200, k2, 2}, {230400, k15, 3}, {460800, k2, 2}, {921600, k1, 1},
                        {65791, k2, 2} /* 0x000100FF: an IAC in the value */};
  for (const Case& c : cases) {
    test::RecordingSink sink;
    ScriptedRfc2217Server server;
    // The back end comes from the port spec.
    EmulatorLink link(test::PortNamed(server.Url()), Line(c.Baud, c.Stop));
    link.SetTranscript(&sink.Said());
    ASSERT_EQ(link.OpenPort(), COMPORT_OK) << c.Baud;
    ASSERT_TRUE(server.WaitUntil([](const auto& e) { return CountComPort(e) >= 7; }));
    const std::vector<ServerEvent> events = server.Events();
    const auto com = ComPortEvents(events);
    const std::string baud =
        Bytes({(c.Baud >> 24) & 255, (c.Baud >> 16) & 255, (c.Baud >> 8) & 255, c.Baud & 255});
    EXPECT_EQ(com[0].Code, 1);
    EXPECT_EQ(com[0].Value, baud) << c.Baud;
    EXPECT_EQ(com[1].Code, 2);
    EXPECT_EQ(com[1].Value, "\x08");
    EXPECT_EQ(com[2].Code, 3);
    EXPECT_EQ(com[2].Value, "\x01");  // no parity
    EXPECT_EQ(com[3].Code, 4);
    EXPECT_EQ(com[3].Value, std::string(1, c.StopSize)) << c.Baud;
    // No flow control, DTR and RTS off, as a local port is opened.
    EXPECT_EQ(com[4].Value, "\x01");
    EXPECT_EQ(com[5].Value, "\x09");
    EXPECT_EQ(com[6].Value, "\x0C");
    // Binary both ways was asked for before any setting.
    bool willBinary = false, doBinary = false;
    for (const ServerEvent& e : events) {
      if (e.Type == ServerEvent::ComPort) {
        break;
      }
      willBinary |= e.Type == ServerEvent::Negotiation && e.Verb == 251 && e.Code == 0;
      doBinary |= e.Type == ServerEvent::Negotiation && e.Verb == 253 && e.Code == 0;
    }
    EXPECT_TRUE(willBinary && doBinary);
    EXPECT_TRUE(sink.Diagnostics().empty()) << sink.Diagnostics().front();
  }
}

TEST(NetworkPort, ResetPulseSwitchesDtrOffAndOnAndWaitsForEachConfirmation) {
  test::RecordingSink sink;
  ScriptedRfc2217Server server;
  EmulatorLink link(test::PortNamed(server.Url()), Line());
  link.SetTranscript(&sink.Said());
  ASSERT_EQ(link.OpenPort(), COMPORT_OK);
  ASSERT_TRUE(server.WaitUntil([](const auto& e) { return CountComPort(e) >= 7; }));
  ASSERT_EQ(link.ResetPulse(), COMPORT_OK);
  std::vector<ServerEvent> pulse;  // the SET-CONTROL commands after the settings
  const auto com = ComPortEvents(server.Events());
  for (std::size_t i = 7; i < com.size(); ++i) {
    if (com[i].Code == kSetControl) {
      pulse.push_back(com[i]);
    }
  }
  ASSERT_EQ(pulse.size(), 2u);
  EXPECT_EQ(pulse[0].Value, "\x09");  // DTR off
  EXPECT_EQ(pulse[1].Value, "\x08");  // DTR on
  EXPECT_GE(pulse[1].Time - pulse[0].Time, std::chrono::milliseconds(50));
}

// The pulse fails, with its reason, where the server does not carry it out:
// no DTR answer (ser2net in front of a pseudo-terminal); data that nothing
// reads past the few KiB held while the pulse waits (the server floods); an
// answer with another DTR state (an adapter that cannot switch it).
TEST(NetworkPort, ResetPulseFailsWhereTheServerDoesNotCarryItOut) {
  struct Case {
    const char* name;
    bool answerDtr;
    char dtrApplied;  // 0: as asked
    std::size_t flood;
    LinkOutcome result;
    const char* reason;
  };
  const Case cases[] = {
      {"no DTR answer", false, 0, 0, LinkOutcome::FromSystemError(ETIMEDOUT),
       "did not confirm DTR off"},
      {"flood", false, 0, 16 * 1024, LinkOutcome::FromSystemError(EPROTO),
       "bytes that no command asked for"},
      {"another state", true, 8, 0, LinkOutcome::FromSystemError(EOPNOTSUPP),
       "did not switch DTR off (it answered 8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RecordingSink sink;
    ServerRules rules;
    rules.AnswerDtr = c.answerDtr;
    rules.DtrApplied = c.dtrApplied;
    ScriptedRfc2217Server server(rules);
    EmulatorLink link(test::PortNamed(server.Url()), Line());
    link.SetTranscript(&sink.Said());
    ASSERT_EQ(link.OpenPort(), COMPORT_OK);  // opening waits for no DTR answer
    if (c.flood != 0) {
      server.Send(std::string(c.flood, 'x'));
    }
    EXPECT_EQ(link.ResetPulse(), c.result);
    EXPECT_TRUE(SomeLineHas(sink.Diagnostics(), c.reason));
  }
}

TEST(NetworkPort, AServerThatClosesAtOnceFailsTheOpenWithItsReason) {
  test::RecordingSink sink;
  ServerRules rules;
  rules.CloseAtOnce = true;
  ScriptedRfc2217Server server(rules);
  EmulatorLink link(test::PortNamed(server.Url()), Line());
  link.SetTranscript(&sink.Said());
  EXPECT_EQ(link.OpenPort(), COMPORT_OPEN_FAILED);
  EXPECT_EQ(link.LastOpenError(), ECONNRESET);
  EXPECT_TRUE(SomeLineHas(sink.Diagnostics(), "the server closed the connection"));
}

TEST(NetworkPort, PurgesTheServerBeforeEachCommand) {
  test::RecordingSink sink;
  ServerRules rules;
  rules.ReplyToEachDataByte = "\x06";
  ScriptedRfc2217Server server(rules);
  EmulatorLink link(test::PortNamed(server.Url()), Line());
  link.SetTranscript(&sink.Said());
  ASSERT_EQ(link.OpenPort(), COMPORT_OK);
  ASSERT_EQ(link.SendConfirmedChar('D'), COMPORT_OK);
  ASSERT_EQ(link.SendConfirmedChar('W'), COMPORT_OK);
  std::string order;  // P for a purge of the receive buffer, then the data bytes
  for (const ServerEvent& e : server.Events()) {
    if (e.Type == ServerEvent::ComPort && e.Code == kPurge && e.Value == "\x01") {
      order += 'P';
    } else if (e.Type == ServerEvent::Data) {
      order += static_cast<char>(e.Code);
    }
  }
  EXPECT_EQ(order, "PDPW");
}

TEST(NetworkPort, IacIsDoubledOutUndoubledInAndMessagesAreNeverData) {
  test::RecordingSink sink;
  ScriptedRfc2217Server server;
  const PortSpec spec = test::PortNamed(server.Url());
  std::unique_ptr<SerialPort> port = CreateSerialPortFor(spec);
  port->SetTranscript(&sink.Said());
  ASSERT_EQ(port->Open(spec, Line()), 0);
  const std::string sent("\xFF\x41\xFF", 3);
  ASSERT_EQ(port->Write(sent.data(), sent.size()), 0);
  ASSERT_TRUE(server.WaitUntil([](const auto& e) {
    int data = 0;
    for (const ServerEvent& x : e) data += x.Type == ServerEvent::Data;
    return data >= 3;
  }));
  EXPECT_EQ(server.Data(), sent);
  EXPECT_NE(server.RawReceived().find(std::string("\xFF\xFF\x41\xFF\xFF", 5)), std::string::npos);
  // A doubled IAC, a modem state notification, a line state notification,
  // the emulator's ACK.
  server.Send(
      std::string("\xFF\xFF\xFF\xFA\x2C\x6B\xB0\xFF\xF0\xFF\xFA\x2C\x6A\x60\xFF\xF0\x06", 17));
  for (unsigned char expected : {0xFF, 0x06}) {
    const ReadResult read = port->ReadByte(2000);
    ASSERT_EQ(read.Status, ReadStatus::Byte);
    EXPECT_EQ(read.Byte, expected);
  }
  EXPECT_EQ(port->ReadByte(100).Status, ReadStatus::TimedOut);
}

TEST(NetworkPort, ASettingTheServerDidNotApplyIsToldOnStderr) {
  test::RecordingSink sink;
  ServerRules rules;
  rules.BaudApplied = 9600;
  ScriptedRfc2217Server server(rules);
  const PortSpec spec = test::PortNamed(server.Url());
  std::unique_ptr<SerialPort> port = CreateSerialPortFor(spec);
  port->SetTranscript(&sink.Said());
  ASSERT_EQ(port->Open(spec, Line()), 0);
  EXPECT_EQ(port->ReadByte(300).Status, ReadStatus::TimedOut);  // the answers are taken
  ASSERT_EQ(sink.Diagnostics().size(), 1u);
  EXPECT_EQ(sink.Diagnostics()[0], server.Url() +
                                       ": the server did not apply the bit rate (asked for "
                                       "115200, it answered 9600)");
}

TEST(NetworkPort, AServerThatRefusesTheOptionKeepsItsSettingsAndCannotPulseDtr) {
  test::RecordingSink sink;
  ServerRules rules;
  rules.RefuseComPort = true;
  rules.ReplyToEachDataByte = "\x06";
  ScriptedRfc2217Server server(rules);
  EmulatorLink link(test::PortNamed(server.Url()), Line());
  link.SetTranscript(&sink.Said());
  ASSERT_EQ(link.OpenPort(), COMPORT_OK);
  EXPECT_EQ(link.SendConfirmedChar('D'), COMPORT_OK);  // data still flows
  EXPECT_EQ(link.ResetPulse(), LinkOutcome::FromSystemError(EOPNOTSUPP));
  EXPECT_EQ(CountComPort(server.Events()), 0u);
  EXPECT_TRUE(SomeLineHas(sink.Diagnostics(), "refused the COM port option"));
  EXPECT_TRUE(SomeLineHas(sink.Diagnostics(), "-Z"));
}

TEST(NetworkPort, AServerThatClosesMidTransferEndsTheExchangeWithAnError) {
  for (const char* scheme : {"rfc2217", "tcp"}) {
    test::RecordingSink sink;
    ServerRules rules;
    rules.Raw = std::string(scheme) == "tcp";
    rules.ReplyToEachDataByte = "\x06";
    rules.CloseAfterDataBytes = 3;
    ScriptedRfc2217Server server(rules);
    EmulatorLink link(test::PortNamed(server.Url(scheme)), Line());
    link.SetTranscript(&sink.Said());
    ASSERT_EQ(link.OpenPort(), COMPORT_OK) << scheme;
    EXPECT_EQ(link.SendEachCharConfirmed("ABCDEFGH"), LinkOutcome::FromSystemError(ECONNRESET))
        << scheme;
    EXPECT_EQ(server.Data(), "ABC") << scheme;
    EXPECT_TRUE(SomeLineHas(sink.Diagnostics(), "the server closed the connection")) << scheme;
  }
}

// A busy server may send its words a moment after its telnet negotiation,
// once the first command is on its way: they are its reason, quoted when it
// closes, not the emulator's answer (which would advise -B and -S).
// A device still held for the connection before ("Port's device already in
// use") is a matter of a moment, and the line says so; a port at its
// connection limit is not.
TEST(NetworkPort, WordsThatComeInPlaceOfTheFirstAnswerAreQuotedWhenTheServerCloses) {
  const struct {
    const char* Words;
    bool TryAgain;
  } kCases[] = {{"Port already in use", false}, {"Port's device already in use", true}};
  for (const auto& [words, tryAgain] : kCases) {
    for (const char* scheme : {"rfc2217", "tcp"}) {
      SCOPED_TRACE(std::string(scheme) + ": " + words);
      test::RecordingSink sink;
      ServerRules rules;
      rules.Raw = std::string(scheme) == "tcp";
      rules.ReplyToEachDataByte = std::string(words) + "\r\n";
      rules.CloseAfterDataBytes = 1;
      ScriptedRfc2217Server server(rules);
      EmulatorLink link(test::PortNamed(server.Url(scheme)), Line());
      link.SetTranscript(&sink.Said());
      ASSERT_EQ(link.OpenPort(), COMPORT_OK);
      EXPECT_EQ(link.SendEachCharConfirmed("D"), LinkOutcome::FromSystemError(ECONNRESET));
      const std::string said = sink.Diagnostics().empty() ? "" : sink.Diagnostics().back();
      EXPECT_TRUE(SomeLineHas(sink.Diagnostics(), std::string("the server closed the connection, "
                                                              "saying '") + words + "'"))
          << said;
      EXPECT_EQ(SomeLineHas(sink.Diagnostics(), "a second try in a moment will do"), tryAgain)
          << said;
    }
  }
}

TEST(NetworkPort, RawTcpPassesBytesAsTheyAreAndHasNoDtr) {
  test::RecordingSink sink;
  ServerRules rules;
  rules.Raw = true;
  ScriptedRfc2217Server server(rules);
  EmulatorLink link(test::PortNamed(server.Url("tcp")), Line());
  link.SetTranscript(&sink.Said());
  ASSERT_EQ(link.OpenPort(), COMPORT_OK);
  EXPECT_EQ(link.SendConfirmedBlock(std::string("\xFF\x00\xFF", 3)), COMPORT_ACK_TIMEOUT)
      << "nobody answers";
  EXPECT_EQ(server.RawReceived(), std::string("\xFF\x00\xFF", 3));
  EXPECT_EQ(link.ResetPulse(), LinkOutcome::FromSystemError(EOPNOTSUPP));
  EXPECT_TRUE(SomeLineHas(sink.Diagnostics(), "tcp:// port carries no DTR line"));
}

TEST(NetworkPort, ConnectFailuresSayWhy) {
  const std::string closed = "rfc2217://127.0.0.1:" + std::to_string(test::FreeLoopbackPort());

  struct Case {
    std::string Url;
    const char* Why;
  };
  const Case cases[] = {{closed, "connection refused"},
                        {"tcp://no-such-host.invalid:3001", "no-such-host.invalid"}};
  for (const Case& c : cases) {
    test::RecordingSink sink;
    EmulatorLink link(test::PortNamed(c.Url), Line());
    link.SetTranscript(&sink.Said());
    EXPECT_EQ(link.OpenPort(), COMPORT_OPEN_FAILED) << c.Url;
    ASSERT_EQ(sink.Diagnostics().size(), 1u) << c.Url;
    EXPECT_NE(sink.Diagnostics()[0].find("(port " + c.Url + "): "), std::string::npos);
    EXPECT_NE(sink.Diagnostics()[0].find(c.Why), std::string::npos) << sink.Diagnostics()[0];
  }
}

}  // namespace
}  // namespace rompush
