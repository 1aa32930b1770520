#include "link/telnet_names.h"

#include <cstdint>
#include <vector>

namespace rompush::telnet {
namespace {

std::string OptionName(unsigned char option) {
  switch (option) {
    case kBinary:
      return "BINARY";
    case 1:
      return "ECHO";
    case kSuppressGoAhead:
      return "SUPPRESS-GO-AHEAD";
    case 24:
      return "TERMINAL-TYPE";
    case kComPortOption:
      return "COM-PORT-OPTION";
    default:
      return "option " + std::to_string(option);
  }
}

const char* VerbName(unsigned char verb) {
  switch (verb) {
    case kWill:
      return "WILL";
    case kWont:
      return "WONT";
    case kDo:
      return "DO";
    case kDont:
      return "DONT";
    default:
      return "?";
  }
}

const char* CommandName(unsigned char command) {
  switch (command) {
    case 0:
      return "SIGNATURE";
    case kSetBaudRate:
      return "SET-BAUDRATE";
    case kSetDataSize:
      return "SET-DATASIZE";
    case kSetParity:
      return "SET-PARITY";
    case kSetStopSize:
      return "SET-STOPSIZE";
    case kSetControl:
      return "SET-CONTROL";
    case kNotifyLineState:
      return "NOTIFY-LINESTATE";
    case kNotifyModemState:
      return "NOTIFY-MODEMSTATE";
    case kFlowControlSuspend:
      return "FLOWCONTROL-SUSPEND";
    case kFlowControlResume:
      return "FLOWCONTROL-RESUME";
    case 10:
      return "SET-LINESTATE-MASK";
    case 11:
      return "SET-MODEMSTATE-MASK";
    case kPurgeData:
      return "PURGE-DATA";
    default:
      return nullptr;
  }
}

const char* ControlMeaning(std::uint32_t value) {
  switch (value) {
    case kNoFlowControl:
      return " (no flow control)";
    case kDtrOn:
      return " (DTR on)";
    case kDtrOff:
      return " (DTR off)";
    case kRtsOn:
      return " (RTS on)";
    case kRtsOff:
      return " (RTS off)";
    default:
      return "";
  }
}

}  // namespace

std::string DescribeMessage(const Message& message) {
  if (message.Type == Message::Negotiation) {
    return std::string(VerbName(message.Verb)) + " " + OptionName(message.Option);
  }
  const bool answer = message.Command >= kServerAnswerOffset;
  const auto command = static_cast<unsigned char>(answer ? message.Command - kServerAnswerOffset
                                                         : message.Command);
  const char* name = CommandName(command);
  std::string text = name != nullptr ? name : "COM-PORT command " + std::to_string(message.Command);
  if (command == 0) {
    std::string words;
    for (const char c : message.Value) {
      const auto byte = static_cast<unsigned char>(c);
      words += byte >= 0x20 && byte < 0x7F ? c : '.';
    }
    return text + " '" + words + "'";
  }
  if (message.Value.empty()) {
    return text;
  }
  std::uint32_t value = 0;
  for (const char c : message.Value) {
    value = (value << 8) | static_cast<unsigned char>(c);
  }
  // Appended in two steps: GCC 12 for 32-bit ARM warns of an overlapping
  // copy (-Wrestrict) in the inlined " " + std::string, which has none.
  text += ' ';
  text += std::to_string(value);
  if (command == kSetControl) {
    text += ControlMeaning(value);
  }
  return text;
}

std::string DescribeMessages(std::string_view bytes) {
  Decoder decoder;
  std::string data;
  std::vector<Message> messages;
  decoder.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), data, messages);
  std::string text;
  for (const Message& message : messages) {
    text += (text.empty() ? "" : ", ") + DescribeMessage(message);
  }
  return text;
}

}  // namespace rompush::telnet
