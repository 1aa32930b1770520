// Network port names: what the syntax check accepts, and the reason it gives
// for what it does not.
#include "link/network_address.h"

#include <gtest/gtest.h>

#include <string>

namespace rompush {
namespace {

// Checks the normal form as well as acceptance: the scheme comes out in lower case, "RFC2217+TLS"
// as "rfc2217+tls", and an IPv6 host without its brackets but with its zone, as in "fe80::1%eth0".
// One slash after the port is allowed.
TEST(NetworkAddress, AcceptsNamesIpv4AndBracketedIpv6) {
  struct Case {
    const char* Name;
    const char* Scheme;
    const char* Host;
    int Port;
  };
  const Case cases[] = {
      {"rfc2217://raspberrypi:3001", "rfc2217", "raspberrypi", 3001},
      {"RFC2217://lab-pi.example.org:2217", "rfc2217", "lab-pi.example.org", 2217},
      {"tcp://192.168.10.5:1", "tcp", "192.168.10.5", 1},
      {"tcp://[::1]:65535", "tcp", "::1", 65535},
      {"rfc2217://[fe80::1%eth0]:4000/", "rfc2217", "fe80::1%eth0", 4000},
      {"RFC2217+TLS://lab-pi.example.org:3001", "rfc2217+tls", "lab-pi.example.org", 3001},
      {"tls://[::1]:3002", "tls", "::1", 3002},
  };
  for (const Case& c : cases) {
    // New for each case, so that no value left from the row before can pass for a parsed one.
    NetworkAddress address;
    std::string error;
    EXPECT_TRUE(ParseNetworkAddress(c.Name, address, error)) << c.Name << ": " << error;
    EXPECT_EQ(address.Scheme.Name, c.Scheme) << c.Name;
    EXPECT_EQ(address.Host, c.Host) << c.Name;
    EXPECT_EQ(address.Port, c.Port) << c.Name;
    EXPECT_TRUE(IsNetworkPortName(c.Name));
  }
  // The way back: a host that holds colons gets its brackets again, or the port could not be told
  // from the address.
  EXPECT_EQ(HostAndPort({*FindPortScheme("tcp"), "::1", 80}), "[::1]:80");
}

TEST(NetworkAddress, RefusesBadFormsWithTheirReason) {
  struct Case {
    const char* Name;
    const char* Reason;  // a part of the error text
  };
  // The 20-digit port is too large even for 64 bits and must still be called out of range. "/path"
  // is refused as part of the port, unlike a lone slash.
  const Case cases[] = {
      {"ftp://host:21", "unknown scheme 'ftp'"},
      {"rfc2217+ssl://host:21", "unknown scheme 'rfc2217+ssl'"},
      {"tls+rfc2217://host:21", "unknown scheme 'tls+rfc2217'"},
      {"rfc2217://host", "no port number"},
      {"rfc2217://host:", "no port number"},
      {"tcp://host:0", "out of range (1 to 65535)"},
      {"tcp://host:65536", "out of range (1 to 65535)"},
      {"tcp://host:99999999999999999999", "out of range"},
      {"tcp://host:20x", "not a decimal number"},
      {"rfc2217://:3001", "no host"},
      {"tcp://[]:3001", "no host"},
      {"tcp://::1:3001", "in brackets"},
      {"tcp://[::1:3001", "no closing ']'"},
      {"tcp://[zz::1]:3001", "not an IPv6 address"},
      {"tcp://ho st:3001", "may hold only"},
      {"tcp://host:3001/path", "not a decimal number"},
  };
  for (const Case& c : cases) {
    NetworkAddress address;
    std::string error;
    EXPECT_FALSE(ParseNetworkAddress(c.Name, address, error)) << c.Name;
    EXPECT_NE(error.find(c.Reason), std::string::npos) << c.Name << " gave: " << error;
    EXPECT_NE(error.find(c.Name), std::string::npos) << "the error quotes the name: " << error;
  }
}

TEST(NetworkAddress, DeviceNamesAreNotNetworkPorts) {
  // The path with a colon shows that slashes and a colon alone do not make a network name.
  for (const char* name : {"COM1", "TTYUSB0", "/dev/serial/by-id/usb-x:y", "PTS3", ""}) {
    EXPECT_FALSE(IsNetworkPortName(name)) << name;
  }
}

}  // namespace
}  // namespace rompush
