// A TCP port on 127.0.0.1 on which nothing listens: the system hands out a
// free port for a socket bound to port 0, which is then closed again.
#pragma once

namespace rompush::test {

int FreeLoopbackPort();
// The same on ::1; 0 when this machine has no IPv6 loopback.
int FreeIpv6LoopbackPort();

}  // namespace rompush::test
