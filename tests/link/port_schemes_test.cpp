// The table of network port schemes: each scheme's layers; unknown schemes.
#include "link/port_schemes.h"

#include <gtest/gtest.h>

namespace rompush {
namespace {

TEST(PortSchemes, EachSchemeHasItsLayers) {
  struct Case {
    const char* Typed;
    bool Telnet;
    bool Tls;
  };
  // The mixed case of Rfc2217+TLS shows that the lookup ignores case.
  const Case cases[] = {
      {"rfc2217", true, false},
      {"tcp", false, false},
      {"Rfc2217+TLS", true, true},
      {"tls", false, true},
  };
  for (const Case& c : cases) {
    const PortScheme* scheme = FindPortScheme(c.Typed);
    ASSERT_NE(scheme, nullptr) << c.Typed;
    EXPECT_EQ(scheme->Telnet, c.Telnet) << c.Typed;
    EXPECT_EQ(scheme->Tls, c.Tls) << c.Typed;
  }
  // TLS without telnet is spelled tls, so tcp+tls is no second name for it. The name rfc2217+
  // shows that a known scheme followed by a bare plus sign does not match.
  for (const char* unknown : {"", "ssl", "telnet", "tcp+tls", "rfc2217+"}) {
    EXPECT_EQ(FindPortScheme(unknown), nullptr) << unknown;
  }
}

}  // namespace
}  // namespace rompush
