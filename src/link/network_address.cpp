/*
 * Turns a port name typed as a URL into scheme, host and port number, and formats host and port
 * back into text. The parser works from left to right on views into the name: it looks up the
 * scheme, drops one closing slash, splits host from port, then checks each. The first rule broken
 * ends it with false and a message quoting the name. Host and port are stored only on success,
 * while the scheme is stored as soon as it is known.
 */
#include "link/network_address.h"

#include "base/text.h"

namespace rompush {
namespace {

constexpr std::string_view kSeparator = "://";

// Plain ASCII ranges, so the locale plays no part and a UTF-8 letter is refused; zones of IPv6
// addresses are held to the same set.
bool IsHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Hex digits, colons and dots (an IPv4 tail), and a zone after '%'.
bool IsIpv6Literal(std::string_view text) {
  const std::size_t percent = text.find('%');
  const std::string_view address = text.substr(0, percent);
  if (address.find(':') == std::string_view::npos) {
    return false;
  }
  // Only the character set is checked, not the number or length of the groups.
  for (char c : address) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != ':' && c != '.') {
      return false;
    }
  }
  if (percent != std::string_view::npos) {
    const std::string_view zone = text.substr(percent + 1);
    if (zone.empty()) {
      return false;
    }
    for (char c : zone) {
      if (!IsHostNameChar(c)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool IsNetworkPortName(std::string_view name) {
  // Surrounding blanks are ignored here but not by ParseNetworkAddress, which takes the text
  // before the separator as the scheme just as it stands.
  return TrimmedView(name).find(kSeparator) != std::string_view::npos;
}

bool ParseNetworkAddress(std::string_view name, NetworkAddress& address, std::string& error) {
  // Appended, not prepended: GCC 12 warns (-Wrestrict, a false positive) on
  // the insert at 0 that "literal" + std::string makes, at -O3 on 32-bit ARM.
  const std::string quoted = std::string("'").append(name).append("'");
  const std::size_t separator = name.find(kSeparator);
  if (separator == std::string_view::npos) {
    error = quoted + " is not a network port (" + PortSchemeForms() + ")";
    return false;
  }
  const std::string scheme = ToLowerAscii(name.substr(0, separator));
  if (const PortScheme* row = FindPortScheme(scheme); row != nullptr) {
    address.Scheme = *row;
  } else {
    error = "unknown scheme '" + std::string(name.substr(0, separator)) + "' in " + quoted +
            ": network ports are " + PortSchemeForms();
    return false;
  }
  std::string_view rest = name.substr(separator + kSeparator.size());
  if (!rest.empty() && rest.back() == '/') {
    rest.remove_suffix(1);  // "tcp://host:2000/" as URLs are often written
  }
  std::string_view host;
  std::string_view afterHost;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      error = quoted + ": the IPv6 address has no closing ']'";
      return false;
    }
    host = rest.substr(1, close - 1);
    afterHost = rest.substr(close + 1);
    // Empty brackets pass through to the shared "no host" message below.
    if (!host.empty() && !IsIpv6Literal(host)) {
      error = quoted + ": '" + std::string(host) + "' is not an IPv6 address";
      return false;
    }
  } else {
    // Splitting at the last colon leaves "::1" as the host of "::1:2000"; the colon still in it
    // shows that brackets are missing.
    const std::size_t colon = rest.rfind(':');
    host = rest.substr(0, colon == std::string_view::npos ? rest.size() : colon);
    afterHost = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
    if (host.find(':') != std::string_view::npos) {
      error = quoted + ": write an IPv6 address in brackets, e.g. " + scheme + "://[::1]:2000";
      return false;
    }
    for (char c : host) {
      if (!IsHostNameChar(c)) {
        error = quoted + ": the host name '" + std::string(host) +
                "' may hold only letters, digits, '-', '.' and '_'";
        return false;
      }
    }
  }
  if (host.empty()) {
    error = quoted + ": no host (" + PortSchemeForms() + ")";
    return false;
  }
  // The default serves only a name that ends after its host; "host:" with a bare colon is an error
  // for every scheme.
  if (afterHost.empty() && address.Scheme.DefaultPort != 0) {
    address.Host = std::string(host);
    address.Port = address.Scheme.DefaultPort;
    return true;
  }
  if (afterHost.empty() || afterHost == ":") {
    error = quoted + ": no port number (" + PortSchemeForms() + ")";
    return false;
  }
  if (afterHost.front() != ':') {
    error = quoted + ": a ':' and the port number must follow the host";
    return false;
  }
  const std::string_view digits = afterHost.substr(1);
  long number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      error = quoted + ": the port number '" + std::string(digits) + "' is not a decimal number";
      return false;
    }
    // Growth stops once the value passes 65535, so it reaches 655359 at most and a long row of
    // digits cannot overflow; the remaining characters are still checked.
    if (number <= 65535) {
      number = number * 10 + (c - '0');
    }
  }
  if (number < 1 || number > 65535) {
    error = quoted + ": the port number " + std::string(digits) + " is out of range (1 to 65535)";
    return false;
  }
  address.Host = std::string(host);
  address.Port = static_cast<std::uint16_t>(number);
  return true;
}

std::string HostAndPort(const NetworkAddress& address) {
  // A colon marks an IPv6 address, since the parser accepts none in other hosts.
  const bool ipv6 = address.Host.find(':') != std::string::npos;
  return (ipv6 ? "[" + address.Host + "]" : address.Host) + ":" + std::to_string(address.Port);
}

}  // namespace rompush
