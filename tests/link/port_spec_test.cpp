// A port as -C names it, read once: kind, where it leads, and the name the
// report shows.
#include "link/port_spec.h"

#include <gtest/gtest.h>

#include <string>

#include "support/platform_expectations.h"

namespace rompush {
namespace {

TEST(PortSpec, KindDestinationAndShownNameOfEachForm) {
  struct Case {
    std::string typed;
    PortKind kind;
    std::string text;
    std::string device;  // local ports
    std::string host;    // network ports
    int port;
  };
  // Blanks around a name are dropped, and short local names are shown in capitals, but a path or a
  // URL keeps its case. The closing slash of the last URL stays in the shown text, while the host
  // loses its brackets: [::1] gives ::1.
  const Case cases[] = {
      {" com1\t", PortKind::ComNumber, "COM1", test::ComDevice(1), "", 0},
      {"COM12", PortKind::ComNumber, "COM12", test::ComDevice(12), "", 0},
#ifndef _WIN32
      {"pts7", PortKind::LocalDevice, "PTS7", "/dev/pts/7", "", 0},
      {"/dev/serial/by-id/usb-FTDI_x-if00-port0", PortKind::LocalDevice,
       "/dev/serial/by-id/usb-FTDI_x-if00-port0", "/dev/serial/by-id/usb-FTDI_x-if00-port0", "",
       0},
#endif
      {"rfc2217://Pi.local:3001", PortKind::Network, "rfc2217://Pi.local:3001", "", "Pi.local",
       3001},
      {" TCP://[::1]:2000/ ", PortKind::Network, "TCP://[::1]:2000/", "", "::1", 2000},
  };
  for (const Case& c : cases) {
    PortSpec spec;
    std::string error;
    ASSERT_TRUE(ParsePortSpec(c.typed, spec, error)) << c.typed << ": " << error;
    EXPECT_EQ(spec.Kind, c.kind) << c.typed;
    EXPECT_EQ(spec.Text, c.text);
    // An empty host in the table marks a local port, so one column decides both the expected kind
    // and whether the opened name is the device path or the text.
    EXPECT_EQ(spec.IsNetwork(), !c.host.empty()) << c.typed;
    EXPECT_EQ(spec.DevicePath, c.device) << c.typed;
    EXPECT_EQ(OpenedName(spec), c.host.empty() ? c.device : c.text);
    EXPECT_EQ(spec.Address.Host, c.host) << c.typed;
    EXPECT_EQ(spec.Address.Port, c.port) << c.typed;
  }
}

TEST(PortSpec, MalformedNetworkPortFailsWithItsReasonAndKeepsTheName) {
  PortSpec spec;
  std::string error;
  EXPECT_FALSE(ParsePortSpec("tcp://127.0.0.1", spec, error));
  EXPECT_NE(error.find("no port number"), std::string::npos) << error;
  // A failed parse still sets the kind and the text, so a caller can name the port in its message.
  EXPECT_TRUE(spec.IsNetwork());
  EXPECT_EQ(spec.Text, "tcp://127.0.0.1");
  // The spec and error of the first call are used again here, so the new reason must turn up
  // although error was not empty.
  EXPECT_FALSE(ParsePortSpec("ftp://h:1", spec, error));
  EXPECT_NE(error.find("unknown scheme 'ftp'"), std::string::npos) << error;
}

}  // namespace
}  // namespace rompush
