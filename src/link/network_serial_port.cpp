// Server quirks met so far:
// - ser2net answers our WILL/DO for BINARY and COM-PORT-OPTION but does not
//   start that negotiation itself: we ask, and wait only for its answer.
// - ser2net's telnet accepter sends options of its own (SGA, ECHO, ...) as
//   soon as a client connects; a raw accepter sends nothing. So rfc2217://
//   waits for that first word and sends nothing to a server that gives none:
//   telnet bytes would reach a raw port's emulator as commands.
// - A port at its max-connections says "Port already in use" and closes;
//   the server's words are quoted when it closes. "Port's device already in
//   use" is a device still held for another connection, or still being let
//   go of after the last one.
// - ser2net in front of a pseudo-terminal cannot switch DTR and does not
//   answer a SET-CONTROL for DTR at all. Settings are therefore sent without
//   waiting for their answers; only the reset pulse waits, bounded.
// Whatever a server sends, every wait ends at its deadline and the bytes held
// between reads stay below kHeldDataLimit: a flood ends the run, it never
// holds it or grows it.
#include "link/network_serial_port.h"

#include <bitset>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/deadline.h"
#include "base/stop_request.h"
#include "link/network_stream.h"
#include "link/tcp_socket.h"
#include "link/telnet_codec.h"
#include "link/telnet_names.h"
#include "link/tls_first_word.h"

namespace rompush {
namespace {

using Clock = std::chrono::steady_clock;
namespace tn = telnet;

// How long opening waits for the server's answer to the COM port option.
constexpr int kOptionAnswerMs = 2000;
// How long rfc2217:// waits for a telnet server's first word before it sends
// anything: long for a server that is busy, and paid only where the port is
// no telnet port.
constexpr int kTelnetFirstWordMs = 2000;
// How long a raw port is listened to before the first command, for a server
// that says why it will not serve (and then closes).
constexpr int kRawFirstWordMs = 50;
// What a diagnostic quotes of a server's first bytes that are no text.
constexpr std::size_t kQuotedFirstBytes = 16;
// The server's words kept for a diagnostic, at most.
constexpr std::size_t kWordsKept = 120;
// Pieces of data read after a close to find the server's last words.
constexpr int kLastWordPieces = 4;
// A server that takes nothing for this long (plus the time its serial output
// buffer takes on the line) counts as stuck.
constexpr long long kSendStallMarginMs = 5000;
constexpr std::size_t kReceiveChunk = 4096;
// The input discard drops what arrives for this long at most; a line that is
// still sending then is flooding, and no answer can be told from its bytes.
constexpr int kDiscardLimitMs = 1000;
// Data held between reads: one received piece and a few KiB beyond the
// longest answer (1024 characters). More was not asked for.
constexpr std::size_t kHeldDataLimit = kReceiveChunk + 8192;
// A server that has sent this much without answering the COM port option
// is not going to answer it.
constexpr std::size_t kNegotiationByteLimit = 64 * 1024;

// RFC 2217's codes of SET-DATASIZE, SET-PARITY and SET-STOPSIZE: the frame
// is always 8 data bits without parity.
constexpr unsigned char kDataSize8 = 8;
constexpr unsigned char kParityNone = 1;

unsigned char StopSizeCode(StopBits stopBits) {
  switch (stopBits) {
    case StopBits::Two:
      return 2;
    case StopBits::OnePointFive:
      return 3;
    case StopBits::One:
      return 1;
  }
  return 1;
}

std::uint32_t ValueOf(const std::string& value) {
  std::uint32_t result = 0;
  for (char c : value) {
    result = (result << 8) | static_cast<unsigned char>(c);
  }
  return result;
}

// One setting sent to the server and what its answer must say.
struct Setting {
  const char* Name = "";
  std::uint32_t Wanted = 0;
  bool Sent = false;
  bool Reported = false;  // a refusal is told once
};

class NetworkSerialPort final : public SerialPort {
 public:
  ~NetworkSerialPort() override { Close(); }

  int Open(const PortSpec& port, const LineSettings& settings) override {
    if (socket_.IsOpen()) {
      return EBUSY;
    }
    if (!port.IsNetwork()) {
      Note("'" + port.Text + "' is not a network port");
      return NotSupportedError();
    }
    const NetworkAddress& address = port.Address;
    name_ = port.Text;
    address_ = address;
    tlsFiles_ = settings.Tls;
    Reset();
    std::string why;
    if (const int failure = socket_.Open(name_, address, settings.Tls, kConnectTimeoutMs,
                                         kTlsHandshakeMs, why);
        failure != 0) {
      if (StopRequested() == 0) {
        Note(why);  // a stop is no failure of the server's
      }
      return failure;
    }
    TraceLine("connected to " + HostAndPort(address) +
              (address.Scheme.Tls ? ", " + socket_.TlsDescription() : std::string()));
    telnet_ = address.Scheme.Telnet;
    tls_ = address.Scheme.Tls ? &tlsFiles_ : nullptr;
    const std::int32_t rate = settings.BitRate > 0 ? settings.BitRate : kDefaultBitRate;
    sendStallLimitMs_ = static_cast<int>(kSendStallMarginMs + 4096LL * 12 * 1000 / rate);
    if (const int failure = HearFirstWord(); failure != 0) {
      socket_.Close();
      return failure;
    }
    if (!telnet_) {
      lineOpen_ = true;
      return 0;
    }
    if (const int failure = Negotiate(); failure != 0) {
      socket_.Close();
      return failure;
    }
    if (comPort_) {
      if (const int failure = SendLineSettings(settings); failure != 0) {
        socket_.Close();
        return failure;
      }
    }
    lineOpen_ = true;
    return 0;
  }

  int Close() override {
    pendingOut_.clear();
    inbound_.clear();
    next_ = 0;
    return socket_.Close();
  }

  bool IsOpen() const override { return socket_.IsOpen(); }

  int Write(const char* data, std::size_t size) override {
    if (!socket_.IsOpen()) {
      return EBADF;
    }
    std::string out;
    out.swap(pendingOut_);
    if (telnet_) {
      tn::AppendEscaped(out, data, size);
    } else {
      out.append(data, size);
    }
    return Failed(socket_.Send(out.data(), out.size(), sendStallLimitMs_));
  }

  ReadResult ReadByte(int timeoutMs) override {
    if (!socket_.IsOpen()) {
      return ReadResult{ReadStatus::Failed, 0, EBADF};
    }
    const bool limited = timeoutMs >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    while (next_ >= inbound_.size()) {
      int waitMs = kNoTimeLimit;
      if (limited) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
      }
      const Received received = ReceiveSome(waitMs);
      if (received.Status == ReadStatus::TimedOut) {
        return ReadResult{ReadStatus::TimedOut, 0, 0};
      }
      if (received.Status == ReadStatus::Failed) {
        return ReadResult{ReadStatus::Failed, 0, Failed(received.SystemError)};
      }
      // Server messages alone (an endless subnegotiation) answer nothing.
      if (limited && next_ >= inbound_.size() && Clock::now() >= deadline) {
        return ReadResult{ReadStatus::TimedOut, 0, 0};
      }
    }
    if (!answered_) {
      answered_ = true;
      if (const int closed = WordsInPlaceOfAnAnswer(); closed != 0) {
        return ReadResult{ReadStatus::Failed, 0, closed};
      }
    }
    return ReadResult{ReadStatus::Byte, static_cast<unsigned char>(inbound_[next_++]), 0};
  }

  // The first answer that is text, not a confirmation (an emulator answers
  // ACK or NACK first): a server's words that came after the first look (a
  // busy server may send them a moment after its telnet negotiation), if the
  // server closes right after them. The error of the close then, after the
  // words are quoted; 0 to take the byte as it is.
  int WordsInPlaceOfAnAnswer() {
    const auto first = static_cast<unsigned char>(inbound_[next_]);
    if (first < 0x20 || first > 0x7E) {
      return 0;
    }
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(kRawFirstWordMs * 4);
    for (int left = MillisecondsUntil(deadline); left > 0; left = MillisecondsUntil(deadline)) {
      const std::size_t held = next_;
      const Received more = ReceiveSome(left);
      if (more.Status == ReadStatus::Failed) {
        next_ = held;
        DropHeldData();  // kept as the server's words
        return Failed(more.SystemError);
      }
      if (more.Status == ReadStatus::TimedOut) {
        break;
      }
    }
    return 0;
  }

  int DiscardInput() override {
    if (!socket_.IsOpen()) {
      return EBADF;
    }
    // What is pending now is dropped, piece by piece; the server's messages
    // in it are taken.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDiscardLimitMs);
    unsigned long long dropped = 0;
    for (;;) {
      DropHeldData();
      const Received received = ReceiveSome(0);
      if (received.Status == ReadStatus::TimedOut) {
        break;
      }
      if (received.Status == ReadStatus::Failed) {
        return Failed(received.SystemError);
      }
      dropped += received.Count;
      if (Clock::now() >= deadline) {
        DropHeldData();
        Note(name_ + ": the line did not go quiet: " + std::to_string(dropped) +
                        " bytes arrived in " + std::to_string(kDiscardLimitMs) +
                        " ms before a command and more kept coming (a flooding server or line)");
        return ProtocolError();
      }
    }
    DropHeldData();
    // The server drops what its serial line received and it has not sent
    // yet; the request travels with the next write, ahead of its bytes.
    if (comPort_ && pendingOut_.empty()) {
      pendingOut_ = tn::ComPortSubnegotiation(
          tn::kPurgeData, std::string(1, static_cast<char>(tn::kPurgeReceiveBuffer)));
    }
    return 0;
  }

  int SetDtr(bool on) override {
    if (!socket_.IsOpen()) {
      return EBADF;
    }
    if (!telnet_ || !comPort_) {
      Note(name_ + (telnet_ ? ": the server refused the COM port option"
                                       : ": a tcp:// port carries no DTR line") +
                      "; the reset pulse (-Z) needs rfc2217:// and a server that switches DTR");
      return NotSupportedError();
    }
    const unsigned char wanted = on ? tn::kDtrOn : tn::kDtrOff;
    dtrAnswer_ = 0;
    ++dtrUnanswered_;
    dtr_.Wanted = wanted;
    dtr_.Sent = true;
    std::string out;
    out.swap(pendingOut_);
    out += tn::ComPortSubnegotiation(tn::kSetControl, std::string(1, static_cast<char>(wanted)));
    TraceTelnetSent(out);
    if (const int failure = socket_.Send(out.data(), out.size(), sendStallLimitMs_); failure != 0) {
      return Failed(failure);
    }
    const std::string what = std::string("DTR ") + (on ? "on" : "off");
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDtrConfirmationMs);
    // Answers come in order: the one to this request is the last one due.
    while (dtrUnanswered_ > 0) {
      const int left = MillisecondsUntil(deadline);
      const Received received = left > 0 ? ReceiveSome(left) : Received{ReadStatus::TimedOut, 0, 0};
      if (received.Status == ReadStatus::TimedOut) {
        Note(name_ + ": the server did not confirm " + what + " within " +
                        std::to_string(kDtrConfirmationMs) +
                        " ms (a server in front of a pseudo-terminal cannot switch DTR)");
        return TimedOutError();
      }
      if (received.Status == ReadStatus::Failed) {
        return Failed(received.SystemError);
      }
    }
    if (dtrAnswer_ != wanted) {
      Note(name_ + ": the server did not switch " + what + " (it answered " +
                      std::to_string(dtrAnswer_) + ")");
      return NotSupportedError();
    }
    return 0;
  }

 private:
  void TraceTelnetSent(std::string_view bytes) const {
    if (Tracing()) {
      TraceLine("telnet: sent " + tn::DescribeMessages(bytes));
    }
  }

  void DropHeldData() {
    if (next_ < inbound_.size()) {
      KeepWords(std::string_view(inbound_).substr(next_));
      TraceLine(lineOpen_ ? "stale input dropped" : "the server's words",
                std::string_view(inbound_).substr(next_));
    }
    inbound_.clear();
    next_ = 0;
  }

  void Reset() {
    lineOpen_ = false;
    telnet_ = false;
    comPort_ = false;
    comPortAnswered_ = false;
    closedReported_ = false;
    heard_ = false;
    telnetHeard_ = false;
    answered_ = false;
    words_.clear();
    dtrUnanswered_ = 0;
    declinedWill_.reset();
    declinedDo_.reset();
    decoder_ = tn::Decoder();
    inbound_.clear();
    next_ = 0;
    pendingOut_.clear();
    baud_ = Setting{"the bit rate", 0, false, false};
    dataSize_ = Setting{"the data bits", 0, false, false};
    parity_ = Setting{"the parity", 0, false, false};
    stopSize_ = Setting{"the stop bits", 0, false, false};
    flow_ = Setting{"flow control", 0, false, false};
    dtr_ = Setting{"DTR", 0, false, false};
    rts_ = Setting{"RTS", 0, false, false};
  }

  // The error a failed operation answers with; a closed connection is told
  // once on the diagnostics channel.
  int Failed(int error) {
    if (std::string inSession = socket_.TakeFailureText(); !inSession.empty()) {
      Note(name_ + ": " + inSession);
      closedReported_ = true;
      return error;
    }
    if (IsClosed(error) && !closedReported_) {
      closedReported_ = true;
      KeepLastWords();
      Note(name_ + ": the server closed the connection" +
           (!words_.empty() ? ", saying '" + Words() + "'" + BusyDeviceHint()
            : heard_        ? ""
                            : SilentCloseHint()));
    }
    return error;
  }

  // What the server sent before it closed and nothing read yet: a send
  // that fails on the closed connection comes before the words ("Port
  // already in use") that wait in front of the close. Bounded: a few pieces.
  void KeepLastWords() {
    DropHeldData();
    for (int piece = 0; piece < kLastWordPieces; ++piece) {
      const Received received = ReceiveSome(0);
      DropHeldData();
      if (received.Status != ReadStatus::Byte) {
        break;
      }
    }
  }

  static bool IsClosed(int error) {
    return error == ConnectionClosedError() || error == ECONNRESET || error == EPIPE;
  }

  // Bytes of data the server sent that answered no command (dropped before
  // a command, or before the port was open): its own words, where it gave
  // any ("Port already in use"). Only text counts: bytes of the emulator
  // (a stale ACK) end what was kept. The last kWordsKept bytes are kept.
  void KeepWords(std::string_view data) {
    for (const char c : data) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 || byte > 0x7E) && c != '\r' && c != '\n' && c != '\t') {
        words_.clear();
        return;
      }
    }
    words_ += data;
    if (words_.size() > kWordsKept) {
      words_.erase(0, words_.size() - kWordsKept);
    }
  }
  // The words as one line: line ends at the end left out, those between
  // lines shown as " / ", anything else that is no printable text as \xNN.
  std::string Words() const {
    std::string text;
    for (std::size_t k = 0; k < words_.size(); ++k) {
      const char c = words_[k];
      if (c == '\r' || c == '\n') {
        while (k + 1 < words_.size() && (words_[k + 1] == '\r' || words_[k + 1] == '\n')) ++k;
        if (k + 1 < words_.size()) text += " / ";
        continue;
      }
      text += c;
    }
    return PrintableText(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                         kWordsKept);
  }

  // What the server says before anything was sent to it. A telnet server
  // opens its negotiation at once (a raw port's server does not): rfc2217://
  // waits for that and sends nothing to a server that does not show itself
  // as one. A server that answers with words and closes (a port in use) is
  // quoted; over a raw port a short look catches that.
  int HearFirstWord() {
    const int waitMs = telnet_ ? kTelnetFirstWordMs : kRawFirstWordMs;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (telnet_ ? !telnetHeard_ && inbound_.size() == next_ : inbound_.size() == next_) {
      const int left = MillisecondsUntil(deadline);
      const Received received = left > 0 ? ReceiveSome(left) : Received{ReadStatus::TimedOut, 0, 0};
      if (received.Status == ReadStatus::Failed) {
        return Failed(received.SystemError);
      }
      if (received.Status == ReadStatus::TimedOut) {
        if (!telnet_) {
          return 0;  // a raw port's server says nothing: as it should
        }
        Note(name_ + ": the server said nothing within " + std::to_string(kTelnetFirstWordMs) +
             " ms, where a telnet (RFC 2217) server opens its negotiation: nothing was sent to it "
             "(a raw TCP port? then tcp://" + HostAndPort(address_) + "; a TLS port? then "
             "rfc2217+tls://" + HostAndPort(address_) + ")");
        return ProtocolError();
      }
    }
    if (next_ < inbound_.size()) {
      // Data before any command: the server's own words. A server that
      // closes after them has said why; one that does not is no telnet
      // server (over rfc2217://) or its words are stale (over a raw port).
      const std::string first = inbound_.substr(next_, kQuotedFirstBytes + 1);
      DropHeldData();  // kept as the server's words
      const Received more = ReceiveSome(kRawFirstWordMs * 4);
      DropHeldData();
      if (more.Status == ReadStatus::Failed) {
        return Failed(more.SystemError);
      }
      if (telnet_ && !telnetHeard_) {
        // Its words, or what it sent when that was no text.
        // Appended piece by piece: GCC 12 takes a one-character string joined
        // to a temporary for an overlapping copy (-Wrestrict, at -O3 on ARM).
        std::string said = words_.empty() ? "bytes that are no text ('" : "'";
        said += !words_.empty() ? Words()
                                : PrintableText(reinterpret_cast<const unsigned char*>(first.data()),
                                                first.size(), kQuotedFirstBytes);
        said += words_.empty() ? "')" : "'";
        Note(name_ + ": the server sent " + said + " where a telnet (RFC 2217) server opens "
             "its negotiation: nothing was sent to it (a raw port is tcp://" +
             HostAndPort(address_) + ")");
        return ProtocolError();
      }
    }
    return 0;
  }

  // ser2net refuses a connection with "Port's device already in use" while
  // the device is still held for another connection, also in the moment it
  // takes to let go of it after its client has left (tens of ms): a run
  // right after another one through the same device meets that.
  std::string BusyDeviceHint() const {
    if (words_.find("device already in use") == std::string::npos) {
      return "";
    }
    return ": the server still holds the device for another connection, or is still closing "
           "the one before (it lets go of the device a moment after its client left); unless "
           "another client is using it, a second try in a moment will do";
  }

  // Why a server may close the connection before it sent a byte.
  std::string SilentCloseHint() const {
    return tls_ ? " after the TLS handshake without a word, " + ClientRefusedText(tls_->CertFile)
                : " before it said anything (a TLS port? then rfc2217+tls:// or tls://)";
  }

  // Receives what arrives within waitMs and decodes it: data is queued,
  // the server's messages are handled.
  Received ReceiveSome(int waitMs) {
    unsigned char buffer[kReceiveChunk];
    const Received received = socket_.Receive(buffer, sizeof buffer, waitMs);
    if (received.Status != ReadStatus::Byte) {
      return received;
    }
    heard_ = true;
    if (next_ >= inbound_.size()) {
      inbound_.clear();
      next_ = 0;
    }
    if (!telnet_) {
      inbound_.append(reinterpret_cast<const char*>(buffer), received.Count);
      return HeldWithinLimit() ? received : Received{ReadStatus::Failed, 0, ProtocolError()};
    }
    std::vector<tn::Message> messages;
    decoder_.Feed(buffer, received.Count, inbound_, messages);
    telnetHeard_ = telnetHeard_ || !messages.empty();
    if (!HeldWithinLimit()) {
      return Received{ReadStatus::Failed, 0, ProtocolError()};
    }
    std::string replies;
    for (const tn::Message& message : messages) {
      if (Tracing()) {
        TraceLine("telnet: the server sent " + tn::DescribeMessage(message));
      }
      if (message.Type == tn::Message::Negotiation) {
        replies += Answer(message.Verb, message.Option);
      } else {
        TakeComPortMessage(message);
      }
    }
    if (!replies.empty()) {
      TraceTelnetSent(replies);
      if (const int failure = socket_.Send(replies.data(), replies.size(), sendStallLimitMs_);
          failure != 0) {
        return Received{ReadStatus::Failed, 0, failure};
      }
    }
    return received;
  }

  // Data that nothing read beyond the limit ends the connection's use: the
  // bytes are dropped and the failure is told.
  bool HeldWithinLimit() {
    const std::size_t held = inbound_.size() - next_;
    if (held <= kHeldDataLimit) {
      return true;
    }
    DropHeldData();
    Note(name_ + ": the server sent " + std::to_string(held) +
                    " bytes that no command asked for (at most " + std::to_string(kHeldDataLimit) +
                    " are held)");
    return false;
  }

  static bool Wanted(unsigned char option) {
    return option == tn::kBinary || option == tn::kSuppressGoAhead || option == tn::kComPortOption;
  }

  // Our reply to the server's negotiation: our own requests are answered and
  // need no reply; options we do not speak are declined, each once (a
  // request repeated for a state that did not change gets no reply, so a
  // server that repeats requests cannot make us send without end).
  std::string Answer(unsigned char verb, unsigned char option) {
    if (option == tn::kComPortOption && (verb == tn::kDo || verb == tn::kDont)) {
      comPortAnswered_ = true;
      comPort_ = verb == tn::kDo;
      return {};
    }
    switch (verb) {
      case tn::kWill:
        return Decline(declinedWill_, option, tn::kDont);
      case tn::kDo:
        return Decline(declinedDo_, option, tn::kWont);
      default:
        return {};  // WONT, DONT: the option stays off, as asked
    }
  }

  static std::string Decline(std::bitset<256>& declined, unsigned char option, unsigned char verb) {
    if (Wanted(option) || declined.test(option)) {
      return {};
    }
    declined.set(option);
    return tn::Negotiation(verb, option);
  }

  void Check(Setting& setting, std::uint32_t answered, const std::string& shown) {
    if (!setting.Sent || answered == setting.Wanted || setting.Reported) {
      return;
    }
    setting.Reported = true;
    Note(name_ + ": the server did not apply " + setting.Name + " (asked for " +
                    std::to_string(setting.Wanted) + ", it answered " + shown + ")");
  }

  void TakeComPortMessage(const tn::Message& message) {
    if (message.Command <= tn::kServerAnswerOffset || message.Value.empty()) {
      return;  // the server's own requests (signature and the like) and empty answers
    }
    const std::uint32_t value = ValueOf(message.Value);
    switch (message.Command - tn::kServerAnswerOffset) {
      case tn::kSetBaudRate:
        Check(baud_, value, std::to_string(value));
        break;
      case tn::kSetDataSize:
        Check(dataSize_, value, std::to_string(value));
        break;
      case tn::kSetParity:
        Check(parity_, value, std::to_string(value));
        break;
      case tn::kSetStopSize:
        Check(stopSize_, value, std::to_string(value));
        break;
      case tn::kSetControl:
        if (value == tn::kDtrOn || value == tn::kDtrOff) {
          dtrAnswer_ = static_cast<unsigned char>(value);
          dtrUnanswered_ = dtrUnanswered_ > 0 ? dtrUnanswered_ - 1 : 0;
          if (dtrUnanswered_ == 0) {
            Check(dtr_, value, value == tn::kDtrOn ? "on" : "off");
          }
        } else if (value == tn::kRtsOn || value == tn::kRtsOff) {
          Check(rts_, value, value == tn::kRtsOn ? "on" : "off");
        } else if (value <= 3 || (value >= 14 && value <= 19)) {
          Check(flow_, value, std::to_string(value));
        }
        break;
      default:
        break;  // line and modem state notifications, purge and flow answers
    }
  }

  // Binary both ways, suppress-go-ahead, and the COM port option; waits for
  // the answer to the last, bounded.
  int Negotiate() {
    std::string out = tn::Negotiation(tn::kWill, tn::kBinary) + tn::Negotiation(tn::kDo, tn::kBinary) +
                      tn::Negotiation(tn::kWill, tn::kSuppressGoAhead) +
                      tn::Negotiation(tn::kDo, tn::kSuppressGoAhead) +
                      tn::Negotiation(tn::kWill, tn::kComPortOption);
    TraceTelnetSent(out);
    if (const int failure = socket_.Send(out.data(), out.size(), sendStallLimitMs_); failure != 0) {
      return Failed(failure);
    }
    // Bounded in time and in bytes, whatever arrives. Data that comes before
    // the port is open answers no command: it is dropped as it comes.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kOptionAnswerMs);
    std::size_t unanswered = 0;
    while (!comPortAnswered_) {
      const int left = MillisecondsUntil(deadline);
      const Received received = left > 0 ? ReceiveSome(left) : Received{ReadStatus::TimedOut, 0, 0};
      if (received.Status == ReadStatus::TimedOut) {
        // Nothing is downloaded after a negotiation that did not end.
        Note(name_ + ": the server did not answer the COM port option within " +
             std::to_string(kOptionAnswerMs) + " ms: nothing downloaded (a raw port is tcp://" +
             HostAndPort(address_) + ")");
        return ProtocolError();
      }
      if (received.Status == ReadStatus::Failed) {
        return Failed(received.SystemError);
      }
      DropHeldData();
      unanswered += received.Count;
      if (!comPortAnswered_ && unanswered > kNegotiationByteLimit) {
        Note(name_ + ": the server sent " + std::to_string(unanswered) +
             " bytes without answering the COM port option: nothing downloaded");
        return ProtocolError();
      }
    }
    if (!comPort_) {
      Note(name_ + ": the server refused the COM port option; line settings stay the "
                      "server's (an rfc2217 accepter is needed to set them)");
    }
    return 0;
  }

  int SendLineSettings(const LineSettings& settings) {
    const auto one = [](unsigned char value) { return std::string(1, static_cast<char>(value)); };
    baud_.Wanted = static_cast<std::uint32_t>(settings.BitRate);
    dataSize_.Wanted = kDataSize8;
    parity_.Wanted = kParityNone;
    stopSize_.Wanted = StopSizeCode(settings.Stop);
    flow_.Wanted = tn::kNoFlowControl;
    dtr_.Wanted = settings.DtrOn ? tn::kDtrOn : tn::kDtrOff;
    rts_.Wanted = settings.RtsOn ? tn::kRtsOn : tn::kRtsOff;
    std::string out = tn::ComPortSubnegotiation(tn::kSetBaudRate, tn::BigEndian32(baud_.Wanted));
    out += tn::ComPortSubnegotiation(tn::kSetDataSize, one(static_cast<unsigned char>(dataSize_.Wanted)));
    out += tn::ComPortSubnegotiation(tn::kSetParity, one(static_cast<unsigned char>(parity_.Wanted)));
    out += tn::ComPortSubnegotiation(tn::kSetStopSize, one(static_cast<unsigned char>(stopSize_.Wanted)));
    out += tn::ComPortSubnegotiation(tn::kSetControl, one(tn::kNoFlowControl));
    // DTR and RTS as the settings hold them, as a local port is opened.
    out += tn::ComPortSubnegotiation(tn::kSetControl, one(static_cast<unsigned char>(dtr_.Wanted)));
    dtrUnanswered_ = 1;
    out += tn::ComPortSubnegotiation(tn::kSetControl, one(static_cast<unsigned char>(rts_.Wanted)));
    for (Setting* setting : {&baud_, &dataSize_, &parity_, &stopSize_, &flow_, &dtr_, &rts_}) {
      setting->Sent = true;
    }
    TraceTelnetSent(out);
    return Failed(socket_.Send(out.data(), out.size(), sendStallLimitMs_));
  }

  NetworkStream socket_;
  std::string name_;  // the port as typed
  TlsFiles tlsFiles_;
  bool telnet_ = false;
  bool comPort_ = false;
  bool comPortAnswered_ = false;
  bool closedReported_ = false;
  bool lineOpen_ = false;            // Open succeeded: data dropped since is stale input
  bool heard_ = false;               // the server has sent a byte since the port opened
  bool telnetHeard_ = false;         // ... and a telnet message among them
  bool answered_ = false;            // the first answer byte was read
  std::string words_;                // its data that answered no command (see KeepWords)
  NetworkAddress address_;           // the server
  const TlsFiles* tls_ = nullptr;    // the open port's TLS files; nullptr without TLS
  int sendStallLimitMs_ = 0;
  tn::Decoder decoder_;
  std::string inbound_;  // data not yet read: inbound_[next_, size)
  std::size_t next_ = 0;
  std::string pendingOut_;  // a purge request that goes out with the next write
  std::bitset<256> declinedWill_, declinedDo_;  // options we said DONT / WONT to
  unsigned char dtrAnswer_ = 0;  // the last DTR state the server confirmed
  int dtrUnanswered_ = 0;        // DTR requests whose answer has not come
  Setting baud_, dataSize_, parity_, stopSize_, flow_, dtr_, rts_;
};

}  // namespace

std::unique_ptr<SerialPort> CreateNetworkSerialPort() {
  return std::make_unique<NetworkSerialPort>();
}

}  // namespace rompush
