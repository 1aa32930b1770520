#include "sim_record.h"

#include <cstdio>
#include <fstream>
#include <functional>

namespace rompush::vrxsim {
namespace {

std::string OrDash(const std::optional<unsigned>& value) {
  return value ? std::to_string(*value) : "-";
}

std::string OrDash(const std::optional<std::string>& value) { return value ? *value : "-"; }

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

using Put = std::function<void(const std::string&, const std::string&)>;

void PutSession(const SessionFacts& session, const Put& put) {
  std::string commands;
  for (const std::string& command : session.Commands) {
    if (!commands.empty()) commands += ' ';
    commands += EscapeBytes(command);
  }
  put("commands", commands);
  put("eprom-type", OrDash(session.EpromType));
  put("sram-bank", OrDash(session.SramBank));
  put("mirror-bank", OrDash(session.MirrorBank));
  put("relay", OrDash(session.Relay));
  put("reset-time", OrDash(session.ResetTime));
  put("address", OrDash(session.Address));
  put("size", OrDash(session.Size));
  put("transfer", session.Transfer);
  put("blocks", std::to_string(session.Blocks));
  put("data-bytes", std::to_string(session.DataBytes));
  put("data-complete", session.DataComplete ? "yes" : "no");
  put("crc-received", OrDash(session.CrcReceived));
  put("crc-computed", Hex4(session.CrcComputed));
  put("verify", session.Verify ? "yes" : "no");
  put("jump", OrDash(session.Jump));
}

}  // namespace

std::string EscapeBytes(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      char text[8];
      std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(byte));
      out += text;
    }
  }
  return out;
}

bool WriteRecord(const std::string& path, const LineFacts& line, const SessionFacts& session,
                 const TrafficLog& log) {
  std::string text;
  std::string prefix;
  const Put put = [&text, &prefix](const std::string& key, const std::string& value) {
    text += prefix;
    text += key;
    text += ' ';
    text += value;
    text += '\n';
  };
  put("model", line.Model);
  put("port", line.Port);
  put("opens", std::to_string(line.Opens));
  put("closes", std::to_string(line.Closes));
  put("sessions", std::to_string(line.Sessions));
  put("bytes-received", std::to_string(line.BytesReceived));
  put("hangup", line.HungUp ? "after " + std::to_string(line.HangUpAfter) + " bytes" : "no");
  PutSession(session, put);
  put("connections", std::to_string(line.Connections.size()));
  for (std::size_t i = 0; i < line.Connections.size(); ++i) {
    const ConnectionFacts& connection = line.Connections[i];
    prefix = "connection " + std::to_string(i + 1) + " ";
    put("end", connection.End);
    put("bytes-received", std::to_string(connection.BytesReceived));
    if (connection.Session) PutSession(*connection.Session, put);
  }
  prefix.clear();
  for (const std::string& entry : log.Lines()) {
    put("log", entry);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace rompush::vrxsim
