// The network stream of a build without TLS: the TLS forms are refused with
// the reason, before anything is connected (the port named here has no
// server). A build with TLS is tested against the real ser2net (e2e).
#include "link/network_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace rompush {
namespace {

TEST(NetworkStream, BuildWithoutTlsRefusesTheTlsFormsWithTheReason) {
  if (TlsAvailable()) {
    GTEST_SKIP() << "this build has TLS";
  }
  for (const char* scheme : {"rfc2217+tls", "tls"}) {
    NetworkStream stream;
    std::string why;
    const std::string name = std::string(scheme) + "://127.0.0.1:1";
    EXPECT_EQ(stream.Open(name, {*FindPortScheme(scheme), "127.0.0.1", 1}, {}, 1000, 1000, why),
              NotSupportedError());
    EXPECT_EQ(why, name + ": this build of rompush has no TLS; rfc2217+tls:// and tls:// need a "
                          "build with OpenSSL (the Linux and Raspberry Pi builds; SChannel on "
                          "Windows)");
    EXPECT_FALSE(stream.IsOpen());
  }
}

}  // namespace
}  // namespace rompush
