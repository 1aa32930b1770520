#include "serve/serve_address.h"

#include <charconv>

#include "base/text.h"

namespace rompush {
namespace {

bool IsIpv4Literal(std::string_view text) {
  int parts = 0;
  std::size_t k = 0;
  while (k <= text.size()) {
    std::size_t end = text.find('.', k);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view part = text.substr(k, end - k);
    unsigned value = 0;
    const auto [rest, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || part.size() > 3 || error != std::errc{} || rest != part.data() + part.size() ||
        value > 255) {
      return false;
    }
    ++parts;
    k = end + 1;
  }
  return parts == 4;
}

bool IsIpv6Literal(std::string_view text) {
  if (text.size() < 2 || text.find(':') == std::string_view::npos) {
    return false;
  }
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != ':' && c != '.') {
      return false;
    }
  }
  return true;
}

// A port number of 1 to 65535, or 0 (any free port).
bool ParsePort(std::string_view text, std::uint16_t& port) {
  unsigned value = 0;
  const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || rest != text.data() + text.size() || value > 65535) {
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

// Splits "host:port", "[v6]:port", "[v6]", "host" into host and port text.
bool SplitHostPort(std::string_view text, std::string_view& host, std::string_view& port,
                   bool& bracketed) {
  bracketed = !text.empty() && text.front() == '[';
  if (bracketed) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) {
      return false;
    }
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      return false;
    }
    port = rest.empty() ? rest : rest.substr(1);
    return !rest.empty() || true;
  }
  const std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos && text.find(':') != colon) {
    host = text;  // an IPv6 literal without brackets and without a port
    port = {};
    return true;
  }
  host = colon == std::string_view::npos ? text : text.substr(0, colon);
  port = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  if (colon != std::string_view::npos && port.empty()) {
    return false;
  }
  return true;
}

}  // namespace

bool ServeAddress::IsLoopback() const {
  return Host == "::1" || Host.rfind("127.", 0) == 0;
}

std::string ServeAddress::HostPort(std::uint16_t port) const {
  return (IsV6() ? "[" + Host + "]" : Host) + ":" + std::to_string(port);
}

bool ParseServeAddress(std::string_view text, ServeAddress& address, std::string& error) {
  address = ServeAddress{};
  if (text.empty()) {
    return true;
  }
  std::string_view host;
  std::string_view port;
  bool bracketed = false;
  if (!SplitHostPort(text, host, port, bracketed)) {
    error = "--serve=" + std::string(text) + ": give HOST:PORT, [IPv6]:PORT or :PORT";
    return false;
  }
  if (!port.empty() || (text.back() == ':' && !bracketed)) {
    if (!ParsePort(port, address.Port)) {
      error = "--serve=" + std::string(text) + ": the port must be a number of 0 to 65535";
      return false;
    }
    address.PortGiven = true;
  }
  const std::string lower = ToLowerAscii(host);
  if (host.empty() || lower == "localhost") {
    address.Host = "127.0.0.1";
  } else if (bracketed ? IsIpv6Literal(host) : (IsIpv4Literal(host) || IsIpv6Literal(host))) {
    address.Host = lower;
  } else {
    error = "--serve=" + std::string(text) +
            ": the host must be an IP address (127.0.0.1, ::1, or 0.0.0.0 for every interface) "
            "or localhost";
    return false;
  }
  return true;
}

bool HostNamesServer(std::string_view host, const ServeAddress& address, std::uint16_t port) {
  const std::string lower = ToLowerAscii(host);
  const std::string suffix = ":" + std::to_string(port);
  if (lower.size() <= suffix.size() || lower.compare(lower.size() - suffix.size(), suffix.size(),
                                                     suffix) != 0) {
    return false;
  }
  std::string name = lower.substr(0, lower.size() - suffix.size());
  const bool bracketed = name.size() > 2 && name.front() == '[' && name.back() == ']';
  if (bracketed) {
    name = name.substr(1, name.size() - 2);
  }
  if (address.IsLoopback() && name == "localhost") {
    return true;
  }
  if (address.IsWildcard()) {
    return bracketed ? IsIpv6Literal(name) : IsIpv4Literal(name) || name == "localhost";
  }
  return name == address.Host && bracketed == address.IsV6();
}

}  // namespace rompush
