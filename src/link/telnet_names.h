// The telnet messages of an RFC 2217 connection in words, for the trace of
// the line: "WILL COM-PORT-OPTION", "SET-BAUDRATE 115200", the server's
// answer "SET-CONTROL 9 (DTR off)".
#pragma once

#include <string>
#include <string_view>

#include "link/telnet_codec.h"

namespace rompush::telnet {

std::string DescribeMessage(const Message& message);
// The messages among bytes in the telnet protocol (what we send), one after
// the other, comma-separated.
std::string DescribeMessages(std::string_view bytes);

}  // namespace rompush::telnet
